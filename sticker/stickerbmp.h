#pragma once
// Saving the full-size sticker as a Windows bitmap (BMP) file.

#include "core/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kalibr::sticker {

// The BMP file's bytes of `image`. A 1-bit image (QImage::Format_Mono, as RenderSticker makes) gives a
// 1-bit BMP with a two-colour palette.
core::Result<QByteArray> encodeStickerBmp(const QImage& image);

// Writes `image` to `path` as a BMP file, whole or not at all (platform::writeFileWhole), replacing any
// file of that name. A failure is the whole sentence for the error box: which file, what failed and
// why, and whether the old file is still there.
core::Result<void> saveStickerBmp(const QImage& image, const QString& path);

} // namespace kalibr::sticker
