// The full-size sticker and the preview miniature, drawn and looked at pixel by pixel.
#include "platform/fonts.h"
#include "sticker/stickerbmp.h"
#include "sticker/stickerrender.h"
#include "stickerpixels.h"
#include "stickertestdata.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace {

// The top of each of the five text rows: 240 apart, starting at the frame's inner edge.
constexpr int kRows[5] = {30, 270, 510, 750, 990};

std::u16string chars(int n, char16_t c = u'X') {
    return std::u16string(static_cast<size_t>(n), c);
}

// The box a text of `characters` characters fills at (x, y): 125 pixels per character and 236
// high, the height of the 208-pixel font.
QRect cell(int x, int y, int characters) {
    return QRect(x, y, 125 * characters, 236);
}

// ---- the font standing in for Courier New ----

TEST(StickerFont, LiberationMonoAdvancesTheCountedWidth) {
    // Both weights must keep the 125-pixel advance the layout counts with, for labels and for
    // values alike.
    for (bool bold : {false, true}) {
        const QFont font = stickerFont(208, bold);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Mono"));
        EXPECT_EQ(QFontInfo(font).bold(), bold);
        const QFontMetrics metrics(font);
        // Latin, Cyrillic and "№" all advance 125 pixels, so counting any character as 125 holds.
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('W')), 125) << "bold " << bold;
        EXPECT_EQ(metrics.horizontalAdvance(QChar(u'Д')), 125) << "bold " << bold;
        EXPECT_EQ(metrics.horizontalAdvance(QChar(u'№')), 125) << "bold " << bold;
        // Whole labels advance exactly their character count × 125, so no pair of characters is
        // drawn closer together.
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("Тахограф №:")), 11 * 125);
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("Обозн.шин:")), 10 * 125);
        // Courier New's cell at this size: ascent + descent close to 1.133 em.
        EXPECT_NEAR(metrics.ascent() + metrics.descent(), 236, 2);
    }
    // The 278-pixel size is honoured exactly rather than rounded to a nearby size.
    EXPECT_EQ(QFontInfo(stickerFont(278, true)).pixelSize(), 278);
    EXPECT_EQ(platform::stickerFontFamily(), QStringLiteral("Liberation Mono"));
}

TEST(StickerFont, FullSizeTextHasNoAntialiasing) {
    // Greyscale target, so any smoothed glyph edge would show as a value between 0 and 255.
    QImage gray(2000, 300, QImage::Format_Grayscale8);
    gray.fill(255);
    QPainter painter(&gray);
    painter.setFont(stickerFont(208, true));
    painter.drawText(10, 200, QStringLiteral("Тахограф №: 8"));
    painter.end();
    int black = 0;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) {
            const int v = qGray(gray.pixel(x, y));
            // ASSERT stops at the first grey pixel instead of reporting thousands.
            ASSERT_TRUE(v == 0 || v == 255) << "grey " << v << " at " << x << "," << y;
            black += v == 0;
        }
    // More than 10000 black pixels shows the text was drawn at all.
    EXPECT_GT(black, 10000);
}

// ---- the full-size sticker ----

TEST(RenderSticker, AllEmptyIs3265WideWithLinesAtTheirPlaces) {
    const QImage image = RenderSticker(emptyStickerFields());
    ASSERT_EQ(image.size(), QSize(3265, 1280));
    // One bit per pixel, the format saved to disk.
    EXPECT_EQ(image.format(), QImage::Format_Mono);
    EXPECT_EQ(image.depth(), 1);
    // The line positions for empty texts, from the first row of the layout table.
    for (int x : {380, 1835, 3175}) {
        EXPECT_TRUE(allBlack(image, QRect(x - 15, 0, 30, 1280))) << "line at " << x;
        EXPECT_TRUE(allWhite(image, QRect(x - 16, 268, 1, 1))) << "left of " << x;
        EXPECT_TRUE(allWhite(image, QRect(x + 15, 268, 1, 1))) << "right of " << x;
    }
    // Only the labels show: column 1 and column 2 labels have ink, values and column 3 none.
    EXPECT_GT(blackPixels(image, cell(420, 30, 5)), 1000);
    EXPECT_GT(blackPixels(image, cell(1885, 750, 10)), 1000);
    // From Column3X to the frame's inner right edge, 10 pixels, all white: column 3 has no labels.
    EXPECT_TRUE(allWhite(image, QRect(3225, 30, 3265 - 30 - 3225, 1220)));
    // The stamp column between the borders and its line is white when there is no stamp.
    EXPECT_TRUE(allWhite(image, QRect(30, 30, 335, 1220))) << "no stamp";
}

// The frame: a 30-pixel black border along all four edges, white just inside.
void expectFrame(const QImage& image) {
    // Besides the four borders, checks one pixel column just inside the left border for 150 rows,
    // the whole inner right column, and 1000 pixels of the inner bottom row from x 400.
    const int w = image.width();
    EXPECT_TRUE(allBlack(image, QRect(0, 0, w, 30))) << "top";
    EXPECT_TRUE(allBlack(image, QRect(0, 1250, w, 30))) << "bottom";
    EXPECT_TRUE(allBlack(image, QRect(0, 0, 30, 1280))) << "left";
    EXPECT_TRUE(allBlack(image, QRect(w - 30, 0, 30, 1280))) << "right";
    EXPECT_TRUE(allWhite(image, QRect(30, 30, 1, 150))) << "inside left";
    EXPECT_TRUE(allWhite(image, QRect(w - 31, 30, 1, 1220))) << "inside right";
    EXPECT_TRUE(allWhite(image, QRect(400, 1249, 1000, 1))) << "inside bottom";
}

TEST(RenderSticker, SecondExampleDrawsFrameLinesAndTexts) {
    const TStickerFields f = secondExampleFields();
    const QImage image = RenderSticker(f);
    ASSERT_EQ(image.size(), QSize(6890, 1280));
    expectFrame(image);
    // The separators of the second example: the stamp line, 3335 and 4800.
    for (int x : {380, 3335, 4800})
        EXPECT_TRUE(allBlack(image, QRect(x - 15, 0, 30, 1280))) << "line at " << x;
    // Every value has ink in its own cell; column 3 fills its width to the phone's 16 characters.
    EXPECT_GT(blackPixels(image, cell(1045, 30, 10)), 5000) << "date";
    EXPECT_GT(blackPixels(image, cell(1795, 270, 8)), 5000) << "tachograph";
    EXPECT_GT(blackPixels(image, cell(1295, 510, 16)), 5000) << "SKZI";
    EXPECT_GT(blackPixels(image, cell(920, 750, 17)), 5000) << "VIN";
    EXPECT_GT(blackPixels(image, cell(920, 990, 8)), 5000) << "VRN";
    // W's value starts two characters, 250 pixels, after Column2X, the same offset the tyre-size
    // rule adds.
    EXPECT_GT(blackPixels(image, cell(3385 + 250, 30, 4)), 2000) << "W";
    EXPECT_GT(blackPixels(image, cell(3385, 990, 11)), 5000) << "tyre size";
    EXPECT_GT(blackPixels(image, cell(4850, 990, 16)), 5000) << "phone";
    // The phone's 16th character lies at 4850 + 15 × 125 = 6725 and ends at 6850.
    EXPECT_GT(blackPixels(image, QRect(6850 - 125, 990, 125, 236)), 100) << "phone's last character";
    // Nothing of the texts between the rows' cells and the frame's right side.
    EXPECT_TRUE(allWhite(image, QRect(6850, 30, 10, 1220)));
}

TEST(RenderSticker, ValuesAreBoldAndLabelsRegular) {
    // Default-constructed: every text not set below is empty.
    TStickerFields f;
    f.VIN = u"VIN:"; // the same four characters as the label before it
    f.W = u"W:";
    f.Company = f.Adress1 = f.Adress2 = f.Adress3 = f.Phone = u"ABCDEFGH";
    const TStickerLayout layout = ComputeStickerLayout(f);
    const QImage image = RenderSticker(f);
    // Same four characters in the value and in the label, so the value having more than 5/4 the
    // ink comes from weight alone.
    EXPECT_GT(blackPixels(image, cell(920, 750, 4)), blackPixels(image, cell(420, 750, 4)) * 5 / 4);
    // W's value at Column2X + 250 against its "W:" label at Column2X.
    EXPECT_GT(blackPixels(image, cell(layout.Column2X + 250, 30, 2)),
              blackPixels(image, cell(layout.Column2X, 30, 2)) * 5 / 4);
    // Column 3: the name and the phone bold, the address lines regular.
    int row[5];
    // All five column 3 rows hold the same 8 characters, so their ink differs only by weight.
    for (int i = 0; i < 5; ++i)
        row[i] = blackPixels(image, cell(layout.Column3X, kRows[i], 8));
    // Rows 1 to 3, the address lines, match each other; rows 0 and 4, the name and the phone,
    // match each other and carry more ink.
    EXPECT_EQ(row[1], row[2]);
    EXPECT_EQ(row[2], row[3]);
    EXPECT_EQ(row[0], row[4]);
    EXPECT_GT(row[0], row[1] * 5 / 4);
}

TEST(RenderSticker, StampRunsUpwardsFromItsPointRightOfItsTopEdge) {
    TStickerFields f;
    f.Stamp = u"РФ0000";
    const QImage image = RenderSticker(f);
    // Six characters of 167 pixels from y = 1225 upwards: ink only in x 30..364, y 223..1225.
    QRect ink;
    // The bounding box of every black pixel in the stamp column between the top and bottom
    // borders.
    for (int y = 30; y < 1250; ++y)
        for (int x = 30; x < 365; ++x)
            if (isBlack(image, x, y))
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 30);
    // At most 30 + 278 + 40 = 348: one line of the 278-pixel font beside its point.
    EXPECT_LE(ink.right(), 30 + 278 + 40);
    EXPECT_LE(ink.bottom(), 1225);
    // 1225 − 6 × 167 = 223.
    EXPECT_GE(ink.top(), 1225 - 6 * 167);
    EXPECT_GT(ink.height(), 800) << "runs upwards";
    EXPECT_LT(ink.width(), 300);
    // The glyphs stand upright when the image is turned clockwise: "Р" is at the bottom.
    EXPECT_GT(blackPixels(image, QRect(30, 1225 - 167, 335, 167)), 1000);
}

TEST(RenderSticker, LongStampCrossesTheTopBorderWithItsWhiteCells) {
    TStickerFields shortStamp;
    shortStamp.Stamp = u"РФ0000";
    // A six-character stamp leaves the top border over the stamp column whole.
    EXPECT_TRUE(allBlack(RenderSticker(shortStamp), QRect(0, 0, 400, 30)));
    TStickerFields longStamp;
    // 40 characters of 167 pixels, 6680 in all, run far past the top border from y 1225.
    longStamp.Stamp = chars(40, u'Ш');
    const QImage image = RenderSticker(longStamp);
    // The width of empty texts: the stamp has no effect on the layout.
    EXPECT_EQ(image.width(), 3265);
    // Over 100 white pixels in the 30 × 335 border above the stamp column: the stamp's white
    // character cells are painted over it.
    EXPECT_GT(30 * 335 - blackPixels(image, QRect(30, 0, 335, 30)), 100) << "white cells over the border";
    // The stamp line stays whole, since it is drawn after the stamp.
    EXPECT_TRUE(allBlack(image, QRect(365, 0, 30, 1280))) << "the stamp line after the stamp";
}

// A character that the monospaced font lacks comes from a wider fallback font, so its text runs past
// the width its characters were counted at.
const QString kWide = QStringLiteral("❶");

TEST(RenderSticker, SeparatorCoversAnOverrunOfItsColumn) {
    // The real width of eight fallback characters; the ASSERT makes sure the overrun this test
    // needs really happens.
    const int drawn = QFontMetrics(stickerFont(208, true)).horizontalAdvance(kWide.repeated(8));
    ASSERT_GT(drawn, 8 * 125 + 200) << "the fallback glyph is wider than the counted width";
    TStickerFields f;
    f.VRN = kWide.repeated(8).toStdU16String(); // counted 1000 pixels from x = 920
    const TStickerLayout layout = ComputeStickerLayout(f);
    // 920 + 8 × 125 counted pixels, plus the 40-pixel gap, gives 1960.
    ASSERT_EQ(layout.Separator1X, 920 + 1000 + 40);
    const QImage image = RenderSticker(f);
    // The line is whole across the VRN's row too, so it is drawn over the text.
    EXPECT_TRUE(allBlack(image, QRect(layout.Separator1X - 15, 0, 30, 1280))) << "drawn after the VRN";
    // In the VRN row, the ink between the line's right side and the text's drawn end (920 + drawn)
    // shows the text continues beyond the line.
    EXPECT_GT(
        blackPixels(image, QRect(layout.Separator1X + 15, 990, 920 + drawn - layout.Separator1X - 15, 236)),
        100)
        << "the overrun goes on past the line";
}

TEST(RenderSticker, OverrunOfColumn3CoversTheBorderWithWhiteCells) {
    TStickerFields f;
    // Six fallback characters in the phone run past the width counted for column 3.
    f.Phone = kWide.repeated(6).toStdU16String();
    const QImage image = RenderSticker(f);
    const int w = image.width();
    // The right border is whole above the phone's row, but the phone's white cells break it in
    // that row.
    EXPECT_TRUE(allBlack(image, QRect(w - 30, 0, 30, 990))) << "above the phone's row";
    EXPECT_FALSE(allBlack(image, QRect(w - 30, 990, 30, 236))) << "the phone's cells over the border";
}

TEST(StickerBmp, SavesOneBitAndReadsBackTheSamePixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = RenderSticker(secondExampleFields());
    const QString path = dir.filePath(QStringLiteral("sticker.bmp"));
    // The result converts to false on failure and then carries a message in error().
    const auto saved = saveStickerBmp(image, path);
    ASSERT_TRUE(saved) << saved.error().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 14-byte file header, 40-byte info header, 2 palette entries, rows of 864 bytes.
    const int rowBytes = ((6890 + 31) / 32) * 4;
    // 14 + 40 + 8 + 864 × 1280 = 1,105,982 bytes.
    EXPECT_EQ(bytes.size(), 14 + 40 + 8 + rowBytes * 1280);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // Byte 28 is offset 14 inside the info header, the bits-per-pixel field.
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 1) << "biBitCount";
    EXPECT_LT(bytes.size(), 1200 * 1000);

    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), image.size());
    EXPECT_EQ(back.depth(), 1);
    // Compared as RGB32, so the two palettes' order does not matter.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
}

TEST(StickerBmp, ReportsAFolderThatCannotBeWritten) {
    QTemporaryDir dir;
    // The parent folder "missing" does not exist, so the write must fail with a non-empty message.
    const auto saved = saveStickerBmp(RenderSticker({}), dir.filePath(QStringLiteral("missing/x.bmp")));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(saved.error().isEmpty());
}

// ---- the preview ----

QImage freshPicture() {
    // A white picture of the preview's 405 × 60 size.
    QImage picture(405, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

// Draws at 96 pixels per inch on a copy, so the caller's picture stays unchanged.
QImage preview(const TStickerFields& f, QImage picture = freshPicture()) {
    DrawStickerPreview(f, picture, 96);
    return picture;
}

TEST(StickerPreview, TypeAt96PixelsPerInch) {
    EXPECT_EQ(fontPixelSize(9, 96), 12);
    EXPECT_EQ(fontPixelSize(7, 96), 9);
    // The offscreen screen used by the tests reports the same 96 that preview() passes.
    EXPECT_EQ(screenPixelsPerInch(), 96) << "the offscreen screen";
}

TEST(StickerPreview, ErasesEverythingBeforeAndRepeatsItself) {
    const TStickerFields f = secondExampleFields();
    QImage dirty(405, 60, QImage::Format_RGB32);
    dirty.fill(Qt::black);
    const QImage first = preview(f);
    // Black, fresh and already drawn pictures all give the same result, so every pixel is painted.
    EXPECT_EQ(preview(f, dirty), first);
    EXPECT_EQ(preview(f, first), first);
}

TEST(StickerPreview, ShortenedTextLeavesNoTrace) {
    TStickerFields longer = secondExampleFields();
    longer.Company = u"Тахосервис-Центр Плюс";
    longer.VIN = u"WWWWWWWWWWWWWWWWW";
    TStickerFields shorter = longer;
    shorter.Company = u"ТС";
    shorter.VIN = u"W";
    // Drawing the shorter texts over the longer ones must equal drawing them on a fresh picture.
    const QImage afterLonger = preview(shorter, preview(longer));
    EXPECT_EQ(afterLonger, preview(shorter));
    // The two previews differ, so the equality above is not trivial.
    EXPECT_NE(preview(longer), preview(shorter));
}

TEST(StickerPreview, LinesStampAndFrame) {
    const TStickerFields f = secondExampleFields(); // tyre size 11: T = 205; longest of column 3 16: R = 293
    EXPECT_EQ(previewColumn3LineX(f), 205);
    EXPECT_EQ(previewFrameRight(f), 293);
    const QImage image = preview(f);
    // The left frame side at 2, the stamp line at 20, the column 3 line at 205 and the right side
    // at 293, checked over rows 2 to 13.
    for (int x : {2, 20, 205, 293})
        EXPECT_TRUE(allBlack(image, QRect(x, 2, 1, 12))) << "vertical line at " << x;
    EXPECT_TRUE(allBlack(image, QRect(2, 2, 292, 1))) << "top";
    EXPECT_TRUE(allBlack(image, QRect(2, 58, 292, 1))) << "bottom";
    // Everything right of the frame, x 294 to 404, is white.
    EXPECT_TRUE(allWhite(image, QRect(294, 0, 111, 60))) << "nothing right of the frame";
    // Rows 0, 1 and 59 are white: the frame runs from row 2 to row 58.
    EXPECT_TRUE(allWhite(image, QRect(0, 0, 405, 2)));
    EXPECT_TRUE(allWhite(image, QRect(0, 59, 405, 1)));
    // The stamp in its column, from y = 55 upwards.
    EXPECT_GT(blackPixels(image, QRect(4, 3, 16, 53)), 40);
    // Column 1 labels bold at x = 24; values from their own x.
    EXPECT_GT(blackPixels(image, QRect(24, 3, 20, 10)), 20);
    EXPECT_GT(blackPixels(image, QRect(50, 3, 40, 10)), 20) << "date";
}

TEST(StickerPreview, LongTextCellsCoverTheLinesTheyCross) {
    TStickerFields f;
    f.Skzi = u"87654321876543218765"; // from x = 60, past the line at 143
    // The width of '8' in the font the preview's SKZI uses; the ASSERT ensures 20 of them from x
    // 60 reach past the line at 143.
    const int advance = QFontMetrics(stickerFont(9, false, true)).horizontalAdvance(QLatin1Char('8'));
    ASSERT_GT(60 + 20 * advance, 143);
    const QImage image = preview(f);
    // The line at 143 is whole above the SKZI's row.
    EXPECT_TRUE(allBlack(image, QRect(143, 2, 1, 20)));
    // In the SKZI's row, its white cells break the line.
    EXPECT_FALSE(allBlack(image, QRect(143, 25, 1, 10))) << "the SKZI's cells cross the line";
}

TEST(StickerPreview, TyreSizeOf51PutsTheColumn3LineOutsideTheImage) {
    TStickerFields fifty;
    fifty.Tyresize = chars(50, u'.');
    // 50 characters put the line at 400, inside the image; 51 put it at 405, just past the last
    // column.
    EXPECT_EQ(previewColumn3LineX(fifty), 400);
    EXPECT_TRUE(allBlack(preview(fifty), QRect(400, 3, 1, 30)));

    TStickerFields fiftyOne;
    fiftyOne.Tyresize = chars(51, u'.');
    EXPECT_EQ(previewColumn3LineX(fiftyOne), 405);
    const QImage image = preview(fiftyOne);
    // Inside the image only the frame's top and bottom reach the right edge: no line, no side.
    for (int x = 380; x < 405; ++x)
        EXPECT_TRUE(allWhite(image, QRect(x, 3, 1, 40))) << "column " << x;
    // The top of the frame still runs to the right edge of the image.
    EXPECT_TRUE(allBlack(image, QRect(2, 2, 403, 1)));
}

TEST(StickerPreview, TiedColumn3LengthsKeepTheFrameRightSide) {
    TStickerFields f;
    f.Company = chars(10, u'.');
    f.Phone = chars(10, u'.');
    // Two tied texts of 10 measure 10, putting the right side at 5 × 10 + 150 + 8 = 208.
    EXPECT_EQ(previewColumn3Measure(f), 10);
    EXPECT_EQ(previewFrameRight(f), 5 * 10 + 150 + 8);
    EXPECT_TRUE(allBlack(preview(f), QRect(208, 14, 1, 30)));

    const TStickerFields empty;
    EXPECT_EQ(previewColumn3Measure(empty), 0);
    // With no column 3 text the measure is 0 and the right side sits at 158.
    EXPECT_EQ(previewFrameRight(empty), 158);
    const QImage image = preview(empty);
    // The right side at 158, where the label "Обозн.шин:" (row 36) does not run across it.
    EXPECT_TRUE(allBlack(image, QRect(158, 2, 1, 34)));
    // Below the label's row the side continues from row 48 to 58.
    EXPECT_TRUE(allBlack(image, QRect(158, 48, 1, 11)));
    // Nothing is drawn from x 200 to the image's right edge.
    EXPECT_TRUE(allWhite(image, QRect(200, 0, 405 - 200, 60)));

    TStickerFields single;
    single.Adress2 = chars(12, u'.');
    // Any one column 3 text sets the measure: an address line of 12 puts the side at 218.
    EXPECT_EQ(previewFrameRight(single), 5 * 12 + 158);
}

} // namespace
