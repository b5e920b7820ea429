#pragma once
// "The program's folder": where stickers are saved and the certificate template is looked up.
//
// A portable build keeps everything beside its executable, and that folder is the program's folder.
// An installed program lives in folders its users cannot write to, so each user gets a program folder
// of their own (created on first start, holding a copy of the shipped template that the workshop may
// replace with its own).

#include <QString>

namespace kalibr::platform {

// The program's folder, unless a test has put another one in its place.
QString programFolder();
void setProgramFolderOverride(const QString& folder); // empty: back to the normal folder
QString programFolderOverride();                      // the folder put in place, empty for none

// The user's configuration folder of the program, $XDG_CONFIG_HOME/velmor-orlix-kalibr (by default
// ~/.config/velmor-orlix-kalibr): what the program keeps between its starts. Not created here.
QString configFolder();

// Where the files shipped with the program are read from: beside the executable in a portable build,
// <prefix>/share/velmor-orlix-kalibr when installed.
QString shippedDataFolder();

// True when the executable runs from an installation rather than from its build folder.
bool isInstalled();

// Creates the per-user program folder of an installed program and copies into it the shipped files
// it should hold that are not there yet. Does nothing for a portable build. Call once at start.
void prepareProgramFolder();

// Copies into the folder the shipped files a program folder holds (the certificate template, the GSM
// presets) that are not there yet.
void copyShippedFiles(const QString& folder);

} // namespace kalibr::platform
