#include "stickerbmp.h"

#include <QImageWriter>

namespace kalibr::sticker {

core::Result<void> saveStickerBmp(const QImage& image, const QString& path) {
    // Qt's BMP writer keeps a Format_Mono image at 1 bit per pixel (BITMAPINFOHEADER, biBitCount 1,
    // a palette of its two colours), so no writer of our own is needed.
    QImageWriter writer(path, "bmp");
    if (writer.write(image))
        return {};
    return core::Failure{writer.errorString()};
}

} // namespace kalibr::sticker
