#include "programfolder.h"

#include <QCoreApplication>

namespace kalibr::platform {
namespace {
QString& overrideFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString programFolder() {
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolderOverride(const QString& folder) {
    overrideFolder() = folder;
}

} // namespace kalibr::platform
