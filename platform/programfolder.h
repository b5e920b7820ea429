#pragma once
// "The program's folder": where stickers are saved and the certificate template is looked up.

#include <QString>

namespace kalibr::platform {

// The folder of the running executable, unless a test has put another one in its place.
QString programFolder();
void setProgramFolderOverride(const QString& folder); // empty: back to the executable's folder

} // namespace kalibr::platform
