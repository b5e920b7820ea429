#pragma once
// Shows a folder's contents in the desktop's file manager, behind a seam that tests record.

#include <QString>

namespace kalibr::platform {

class FolderOpenerSink {
public:
    virtual ~FolderOpenerSink() = default;
    virtual void open(const QString& folder) = 0;
};

void setFolderOpenerSink(FolderOpenerSink* sink); // nullptr: QDesktopServices
void openFolder(const QString& folder);

} // namespace kalibr::platform
