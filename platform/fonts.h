#pragma once
// The window was drawn for Tahoma and the sticker for Courier New; neither ships with Linux.
// Wine's metric-compatible Tahoma (Debian's fonts-wine) and Liberation Mono stand in for them.

#include <QString>

namespace kalibr::platform {

// Registers the substitutes with the application; call once after the QApplication exists.
void installFonts();

// The family to use where the window asks for "Tahoma" / the sticker for "Courier New".
QString uiFontFamily();
QString stickerFontFamily();

} // namespace kalibr::platform
