/*
 * Decides where the program reads its shipped files and keeps its own ones. isInstalled looks for
 * the share folder relative to the executable. When it is there, shipped files come from it and
 * the program folder is a per-user folder under the generic data location. Otherwise both are the
 * executable's folder. A non-empty test override replaces programFolder and makes
 * prepareProgramFolder do nothing.
 */
#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kalibr::platform {
namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}

// Resolved against the executable's folder: for an executable in /usr/bin, cleanPath turns it into
// /usr/share/velmor-orlix-kalibr.
const char* const kInstalledDataFolder = "../share/velmor-orlix-kalibr";
const char* const kUserFolderName = "velmor-orlix-kalibr";
// Shipped files that belong in the user's program folder, where the workshop may replace them.
const char* const kUserEditableFiles[] = {"Заключение о калибровке - шаблон.dot",
                                          "Письмо о сроке калибровки - шаблон.dot", "gsm_presets.json"};

QString executableFolder() {
    return QCoreApplication::applicationDirPath();
}

QString userProgramFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(kUserFolderName));
}
} // namespace

bool isInstalled() {
    return QDir(executableFolder()).exists(QString::fromLatin1(kInstalledDataFolder));
}

QString shippedDataFolder() {
    if (isInstalled())
        return QDir::cleanPath(QDir(executableFolder()).filePath(QString::fromLatin1(kInstalledDataFolder)));
    return executableFolder();
}

QString programFolder() {
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return isInstalled() ? userProgramFolder() : executableFolder();
}

QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velmor-orlix-kalibr");
}

void setProgramFolderOverride(const QString& folder) {
    overrideFolder() = folder;
}

QString programFolderOverride() {
    return overrideFolder();
}

void prepareProgramFolder() {
    // With an override in place the test's folder is used, so no per-user folder is created.
    if (!isInstalled() || !overrideFolder().isEmpty())
        return;
    QDir().mkpath(userProgramFolder());
    copyShippedFiles(userProgramFolder());
}

void copyShippedFiles(const QString& folderPath) {
    const QDir folder(folderPath);
    const QDir shipped(shippedDataFolder());
    for (const char* name : kUserEditableFiles) {
        const QString fileName = QString::fromUtf8(name);
        // A file already in the folder is kept, so a workshop's replacement survives later starts;
        // a name absent from the shipped folder is skipped.
        if (!folder.exists(fileName) && shipped.exists(fileName))
            QFile::copy(shipped.filePath(fileName), folder.filePath(fileName));
    }
}

} // namespace kalibr::platform
