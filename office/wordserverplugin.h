#pragma once
// The "Word.Application" server as a run-time plugin.
//
// The server drives LibreOffice through its UNO libraries, which live in the office's own folder.
// Linked into the program, they would keep it from starting where LibreOffice is not installed,
// though only the certificate needs the office. So the program loads the server, when the
// certificate tab is first shown or its button pressed, from a plugin beside it (a portable build) or in its
// installed library folder; when the plugin is missing or cannot be loaded (no LibreOffice: the UNO libraries
// are not found), no server is registered and creating "Word.Application" fails as for any ProgID without a
// server.
//
// The plugin resolves the automation layer (the registry of servers, Variant, the error types)
// from the program itself rather than carrying a copy of its own: the program is linked with its
// symbols exported and with the whole platform core in it (kalibr_word_server_host in
// office/CMakeLists.txt). A second copy would mean a second registry and second type
// identities for the exceptions the server throws; with one copy the server registers where the
// window looks, and a program that lacks a symbol fails the load cleanly (the plugin is loaded
// with every symbol bound at once) instead of later, in the middle of a call.

#include <QString>

// The plugin's entry points, looked up by name.
extern "C" {
// The version of this interface the plugin was built for; a plugin of another one is not used.
int kalibr_word_server_interface();
// Registers the server under "Word.Application"; false when it could not.
bool kalibr_word_server_register();
// At the program's end: lets go of the office (see office::releaseOffice()).
void kalibr_word_server_release();
// Optional: the office is started with no window (--headless), with the user profile in that folder
// (made anew when the office cannot start with it), so that it never meets an office the technician
// has open. Called before the first object; false when it could not be set.
bool kalibr_word_server_use_private_office(const char* profileDirectory);
}

namespace kalibr::office {

inline constexpr int kWordServerInterface = 1;

// The plugin's file name, e.g. "libkalibr-word-server.so".
QString wordServerPluginFileName();
// Where the program looks for the plugin: beside the executable in a portable build, the installed
// library folder (<prefix>/lib/.../velmor-orlix-kalibr) when installed.
QString wordServerPluginFolder();
// Loads the plugin from the folder and registers its server. Returns false, quietly, when the
// plugin is not there or cannot be loaded; nothing is registered then. Once a plugin is loaded,
// later calls return true and load nothing more.
bool loadWordServerPlugin(const QString& folder);
// At the program's end: the loaded server lets go of its office. Does nothing when none is loaded.
void releaseWordServerPlugin();

// A program with no window (the command line) asks for an office of its own: no window, its own
// profile in profileDirectory and its own pipe. Call after ensureWordServer() and before the first
// object. False when no plugin is loaded or it cannot do that.
bool usePrivateOffice(const QString& profileDirectory);

// The program's way to the server. The plugin is not loaded at start (it brings the office's UNO
// libraries, which the window does not need to appear) but when the certificate tab is shown or its
// button pressed.
//
// Makes "Word.Application" available: when no server is registered yet, loads the plugin from
// wordServerPluginFolder(). Returns whether a server is registered.
bool ensureWordServer();
// When the certificate tab is shown: makes the server available and lets it start its office in
// the background (automation::warmUpServer). Never blocks on the office and reports nothing.
void warmUpWordServer();

} // namespace kalibr::office
