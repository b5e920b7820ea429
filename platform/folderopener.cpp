#include "folderopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kalibr::platform {
namespace {
// One slot for the whole process; null until setFolderOpenerSink sets it.
FolderOpenerSink*& currentSink() {
    static FolderOpenerSink* sink = nullptr;
    return sink;
}
} // namespace

void setFolderOpenerSink(FolderOpenerSink* sink) {
    currentSink() = sink;
}

void openFolder(const QString& folder) {
    if (currentSink()) {
        currentSink()->open(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace kalibr::platform
