#include "stickerrender.h"

#include "platform/fonts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kalibr::sticker {
namespace {

// GDI's TextOut on an opaque canvas: the top-left corner of the text's cell at (x, y), the cell
// (advance × (ascent + descent)) filled white, the glyphs black on it.
void textOut(QPainter& painter, int x, int y, const QString& text) {
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()),
                     Qt::white);
    painter.drawText(x, y + metrics.ascent(), text);
}

// TextOut with the font's orientation 900: the text runs upwards from (x, y), the top of its cell on
// the vertical line through x and its glyphs to the right of that line.
void textOutRotated(QPainter& painter, int x, int y, const QString& text) {
    painter.save();
    painter.translate(x, y);
    painter.rotate(-90); // 90° counter-clockwise on the screen
    textOut(painter, 0, 0, text);
    painter.restore();
}

void vline(QPainter& painter, int x, int y1, int y2) {
    painter.drawLine(x, y1, x, y2);
}

struct Text {
    int x;
    int y;
    QString text;
};

void drawAll(QPainter& painter, std::initializer_list<Text> texts) {
    for (const Text& t : texts)
        textOut(painter, t.x, t.y, t.text);
}

const QString kDate = QStringLiteral("Дата:");
const QString kTach = QStringLiteral("Тахограф №:");
const QString kSkzi = QStringLiteral("СКЗИ №:");
const QString kVin = QStringLiteral("VIN:");
const QString kVrn = QStringLiteral("VRN:");
const QString kW = QStringLiteral("W:");
const QString kK = QStringLiteral("K:");
const QString kL = QStringLiteral("L:");
const QString kTyre = QStringLiteral("Обозн.шин:");

int len(const std::u16string& text) {
    return static_cast<int>(text.size());
}

} // namespace

QFont stickerFont(int pixelSize, bool bold, bool antialias) {
    QFont font(platform::stickerFontFamily());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setKerning(false);
    // GDI rounds each glyph's advance to whole pixels; full hinting does the same here, so a text of
    // n characters is n × 125 pixels wide at 208 pixels, as the layout counts.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(antialias ? QFont::PreferDefault : QFont::NoAntialias);
    return font;
}

namespace {

// The full-size sticker drawn on a white bitmap: frame, stamp, three columns and the lines between them.
void drawSticker(QPainter& painter, const TStickerFields& f, const TStickerLayout& layout) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);

    // A 30-pixel pen for the frame and every line; the frame's inside filled white.
    QPen pen(Qt::black, kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(15, 15, layout.Width - 30, 1250)); // (15, 15) to (Width - 15, 1265)
    painter.setBrush(Qt::NoBrush);

    // The stamp: 20 points at 1000 ppi, bold, rotated 90° counter-clockwise.
    painter.setFont(stickerFont(fontPixelSize(kStampPoints, kPixelsPerInch), true));
    textOutRotated(painter, 30, 1225, toQString(f.Stamp));

    // The line between the stamp and column 1.
    vline(painter, kStampLineX, kHeight, 0);

    const int textSize = fontPixelSize(kTextPoints, kPixelsPerInch);
    const QFont regular = stickerFont(textSize, false);
    const QFont bold = stickerFont(textSize, true);
    const int* y = kRowY;

    // Column 1 labels, regular.
    painter.setFont(regular);
    drawAll(painter, {{kLabelX, y[0], kDate},
                      {kLabelX, y[1], kTach},
                      {kLabelX, y[2], kSkzi},
                      {kLabelX, y[3], kVin},
                      {kLabelX, y[4], kVrn}});
    // Column 1 values, bold.
    painter.setFont(bold);
    drawAll(painter, {{1045, y[0], toQString(f.Date)},
                      {1795, y[1], toQString(f.Tach)},
                      {1295, y[2], toQString(f.Skzi)},
                      {920, y[3], toQString(f.VIN)},
                      {920, y[4], toQString(f.VRN)}});
    // The line between columns 1 and 2.
    vline(painter, layout.Separator1X, kHeight, 0);

    const int c2 = layout.Column2X;
    // Column 2 labels, regular.
    painter.setFont(regular);
    drawAll(painter, {{c2, y[0], kW}, {c2, y[1], kK}, {c2, y[2], kL}, {c2, y[3], kTyre}});
    // Column 2 values, bold; the tyre size alone on the last row.
    painter.setFont(bold);
    drawAll(painter, {{c2 + 250, y[0], toQString(f.W)},
                      {c2 + 250, y[1], toQString(f.K)},
                      {c2 + 250, y[2], toQString(f.L)},
                      {c2, y[4], toQString(f.Tyresize)}});
    // The line between columns 2 and 3.
    vline(painter, layout.Separator2X, kHeight, 0);

    // Column 3: the name bold, the address lines regular, the phone bold.
    const int c3 = layout.Column3X;
    painter.setFont(bold);
    textOut(painter, c3, y[0], toQString(f.Company));
    painter.setFont(regular);
    drawAll(painter, {{c3, y[1], toQString(f.Adress1)},
                      {c3, y[2], toQString(f.Adress2)},
                      {c3, y[3], toQString(f.Adress3)}});
    painter.setFont(bold);
    textOut(painter, c3, y[4], toQString(f.Phone));
}

// Packs rows of an 8-bit grey band into the 1-bit image: darker than mid-grey is black (bit 1).
void packBand(const QImage& band, int rows, QImage& mono, int top) {
    const int width = band.width();
    for (int y = 0; y < rows; ++y) {
        const uchar* src = band.constScanLine(y);
        uchar* dst = mono.scanLine(top + y);
        int x = 0;
        for (; x + 8 <= width; x += 8, src += 8) {
            uchar bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = uchar(bits << 1) | uchar(src[i] < 128);
            *dst++ = bits;
        }
        if (x < width) {
            uchar bits = 0;
            for (int i = 0; x + i < width; ++i)
                bits |= uchar(src[i] < 128) << (7 - i);
            *dst = bits;
        }
    }
}

} // namespace

QImage RenderSticker(const TStickerFields& f) {
    // The column positions and the width come from the texts' lengths alone.
    const TStickerLayout layout = ComputeStickerLayout(f);
    // The bitmap at its final size: 1 bit a pixel, colour 0 white, colour 1 black.
    QImage image(layout.Width, kHeight, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Qt paints 1-bit images pixel by pixel, which is slow for the large white and black areas, and
    // an 8-bit canvas of the whole sticker would take eight times the memory. So the sticker is
    // drawn, whole and in order, into one 256-row 8-bit band at a time and each band packed into the
    // bitmap; whole-pixel offsets leave every pixel as a single drawing would set it.
    constexpr int kBandRows = 256;
    QImage band(layout.Width, kBandRows, QImage::Format_Grayscale8);
    if (image.isNull() || band.isNull())
        return {}; // no memory for a sticker this wide
    for (int top = 0; top < kHeight; top += kBandRows) {
        band.fill(255);
        QPainter painter(&band);
        painter.translate(0, -top);
        drawSticker(painter, f, layout);
        painter.end();
        packBand(band, std::min(kBandRows, kHeight - top), image, top);
    }
    return image;
}

QImage StickerPreviewPicture(const TStickerFields& fields) {
    QImage picture(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    DrawStickerPreview(fields, picture);
    return picture;
}

int screenPixelsPerInch() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const qreal dpi = screen->logicalDotsPerInch();
            if (dpi > 0)
                return static_cast<int>(std::lround(dpi));
        }
    }
    return 96;
}

int previewColumn3LineX(const TStickerFields& f) {
    return 150 + 5 * len(f.Tyresize);
}

int previewColumn3Measure(const TStickerFields& f) {
    // Ties take the shared greatest length too, so the frame keeps its right side: the measure is
    // simply the greatest of the five lengths.
    return std::max({len(f.Company), len(f.Adress1), len(f.Adress2), len(f.Adress3), len(f.Phone)});
}

int previewFrameRight(const TStickerFields& f) {
    return 5 * previewColumn3Measure(f) + previewColumn3LineX(f) + 8;
}

void DrawStickerPreview(const TStickerFields& fields, QImage& image) {
    DrawStickerPreview(fields, image, screenPixelsPerInch());
}

void DrawStickerPreview(const TStickerFields& f, QImage& image, int pixelsPerInch) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // PatBlt(WHITENESS) over the image's client area: erases any earlier preview.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, image.width(), image.height()), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Where the line before column 3 stands and where the frame ends, both from character counts.
    const int t = previewColumn3LineX(f);
    const int r = previewFrameRight(f);

    // The frame as one open path; what lies beyond the image is clipped.
    painter.setPen(QPen(Qt::black, 1));
    const QPoint frame[] = {{2, 2}, {r, 2}, {r, 58}, {2, 58}, {2, 2}};
    painter.drawPolyline(frame, 5);

    // The lines after the stamp, after column 1 and before column 3.
    for (int x : {20, 143, t})
        vline(painter, x, 2, 58);

    // The stamp: 9 points, bold, rotated.
    painter.setFont(stickerFont(fontPixelSize(9, pixelsPerInch), true, true));
    textOutRotated(painter, 4, 55, toQString(f.Stamp));

    const int size = fontPixelSize(7, pixelsPerInch);
    const QFont regular = stickerFont(size, false, true);
    const QFont bold = stickerFont(size, true, true);
    const int y[5] = {3, 14, 25, 36, 46};

    // Column 1 labels, bold.
    painter.setFont(bold);
    drawAll(painter,
            {{24, y[0], kDate}, {24, y[1], kTach}, {24, y[2], kSkzi}, {24, y[3], kVin}, {24, y[4], kVrn}});
    // Column 1 values, then column 2, all regular.
    painter.setFont(regular);
    drawAll(painter, {{50, y[0], toQString(f.Date)},
                      {80, y[1], toQString(f.Tach)},
                      {60, y[2], toQString(f.Skzi)},
                      {45, y[3], toQString(f.VIN)},
                      {45, y[4], toQString(f.VRN)}});
    drawAll(painter, {{147, y[0], kW}, {147, y[1], kK}, {147, y[2], kL}, {147, y[3], kTyre}});
    drawAll(painter, {{160, y[0], toQString(f.W)},
                      {160, y[1], toQString(f.K)},
                      {160, y[2], toQString(f.L)},
                      {147, y[4], toQString(f.Tyresize)}});
    // Column 3: the name bold; the address lines and the phone regular.
    painter.setFont(bold);
    textOut(painter, t + 4, y[0], toQString(f.Company));
    painter.setFont(regular);
    drawAll(painter, {{t + 4, y[1], toQString(f.Adress1)},
                      {t + 4, y[2], toQString(f.Adress2)},
                      {t + 4, y[3], toQString(f.Adress3)},
                      {t + 4, y[4], toQString(f.Phone)}});
}

} // namespace kalibr::sticker
