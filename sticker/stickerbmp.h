#pragma once
// Saving the full-size sticker as a Windows bitmap (BMP) file.

#include "core/result.h"

#include <QImage>
#include <QString>

namespace kalibr::sticker {

// Writes `image` to `path` as a BMP file, replacing any file of that name. A 1-bit image
// (QImage::Format_Mono, as RenderSticker makes) gives a 1-bit BMP with a two-colour palette.
// A failure carries the writer's reason when the file cannot be written.
core::Result<void> saveStickerBmp(const QImage& image, const QString& path);

} // namespace kalibr::sticker
