#pragma once
// The two drawings of the workshop sticker: the full-size bitmap and the preview miniature.

#include "stickerlayout.h"

#include <QFont>
#include <QImage>
#include <QString>

namespace kalibr::sticker {

// A new full-size sticker, Width × 1280 pixels (Width from ComputeStickerLayout), type set for
// 1000 pixels per inch. The image is 1-bit (QImage::Format_Mono, colour 0 white, colour 1 black):
// the sticker holds only black and white, and its text is drawn without anti-aliasing. A null image
// when the memory for it cannot be had.
QImage RenderSticker(const TStickerFields& fields);

// The size of the preview picture, Image1 on the sticker tab.
inline constexpr int kPreviewWidth = 405;
inline constexpr int kPreviewHeight = 60;

// A new preview picture as Image1 holds it after "Просмотр": kPreviewWidth × kPreviewHeight, 32-bit RGB,
// the miniature drawn at the screen's pixels per inch (96 where no screen is known).
QImage StickerPreviewPicture(const TStickerFields& fields);

// Repaints the whole of `image` (the picture of Image1, 405 × 60) with the preview miniature, at the
// screen's logical pixels per inch (96 where no screen is known) or at the one given.
void DrawStickerPreview(const TStickerFields& fields, QImage& image);
void DrawStickerPreview(const TStickerFields& fields, QImage& image, int pixelsPerInch);

// The screen's logical pixels per inch, or 96 when there is no screen.
int screenPixelsPerInch();

// The preview's column 3 line, T = 150 + 5 × len(Tyresize), its column 3 measure M (the greatest of
// the five column 3 lengths, shared or not) and the frame's right edge R = 5·M + T + 8.
int previewColumn3LineX(const TStickerFields& fields);
int previewColumn3Measure(const TStickerFields& fields);
int previewFrameRight(const TStickerFields& fields);

// The font standing in for "Courier New" at a character height of pixelSize, without anti-aliasing.
QFont stickerFont(int pixelSize, bool bold, bool antialias = false);

inline QString toQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace kalibr::sticker
