#include "wordserverplugin.h"

#include "office/automation.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace kalibr::office {
namespace {
void*& pluginHandle() {
    static void* handle = nullptr;
    return handle;
}

template <class Fn> Fn entry(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}
} // namespace

QString wordServerPluginFileName() {
    return QStringLiteral("lib" KALIBR_WORD_SERVER_PLUGIN_NAME ".so");
}

QString wordServerPluginFolder() {
    // A build keeps it beside the executable: the program's folder.
    if (!platform::isInstalled())
        return platform::programFolder();
    const QString executableFolder = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral(KALIBR_WORD_SERVER_INSTALLED_DIR)));
}

bool loadWordServerPlugin(const QString& folder) {
    if (pluginHandle())
        return true;
    const QString path = QDir(folder).filePath(wordServerPluginFileName());
    if (!QFile::exists(path))
        return false;
    // RTLD_NOW: a symbol the plugin cannot find (in the program or in the office's libraries)
    // fails here, not at the first call. RTLD_LOCAL: nothing of the office leaks into the program.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    using InterfaceFn = int (*)();
    using RegisterFn = bool (*)();
    const auto version = entry<InterfaceFn>(handle, "kalibr_word_server_interface");
    const auto registerServer = entry<RegisterFn>(handle, "kalibr_word_server_register");
    if (!version || !registerServer || version() != kWordServerInterface || !registerServer()) {
        dlclose(handle);
        return false;
    }
    pluginHandle() = handle;
    return true;
}

void releaseWordServerPlugin() {
    if (!pluginHandle())
        return;
    using ReleaseFn = void (*)();
    if (const auto release = entry<ReleaseFn>(pluginHandle(), "kalibr_word_server_release"))
        release();
    // The plugin stays loaded: objects of its server may still be referenced until the end.
}

bool usePrivateOffice(const QString& profileDirectory) {
    if (!pluginHandle())
        return false;
    using PrivateOfficeFn = bool (*)(const char*);
    const auto use = entry<PrivateOfficeFn>(pluginHandle(), "kalibr_word_server_use_private_office");
    return use && use(profileDirectory.toUtf8().constData());
}

bool ensureWordServer() {
    const QString progId = QStringLiteral("Word.Application");
    if (automation::isRegistered(progId))
        return true;
    loadWordServerPlugin(wordServerPluginFolder());
    return automation::isRegistered(progId);
}

void warmUpWordServer() {
    if (ensureWordServer())
        automation::warmUpServer(QStringLiteral("Word.Application"));
}

} // namespace kalibr::office

#ifdef KALIBR_SANITIZE
// LeakSanitizer's built-in suppressions, read from the executable. LibreOffice's UNO runtime keeps
// its bootstrap data and type descriptions until the process ends and frees none of it; that is not
// ours to free, and it would bury a leak of our own. Every program that may talk to the office
// (through the plugin or the linked server) holds this file, as it comes with the window.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libuno_sal.so\n"
           "leak:libuno_cppu.so\n";
}
#endif
