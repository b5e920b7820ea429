#include "stickerbmp.h"

#include "platform/files.h"

#include <QBuffer>
#include <QImageWriter>

namespace kalibr::sticker {

core::Result<QByteArray> encodeStickerBmp(const QImage& image) {
    // Qt's BMP writer keeps a Format_Mono image at 1 bit per pixel (BITMAPINFOHEADER, biBitCount 1,
    // a palette of its two colours), so no writer of our own is needed.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image))
        return core::Failure{writer.errorString()};
    return bytes;
}

core::Result<void> saveStickerBmp(const QImage& image, const QString& path) {
    // Encoded in memory first, then written whole: a full disk leaves the old file of that name as it
    // was, instead of a cut picture in its place.
    const auto bytes = encodeStickerBmp(image);
    if (!bytes)
        return core::Failure{QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(path, bytes.error())};
    return platform::writeFileWhole(path, *bytes);
}

} // namespace kalibr::sticker
