#include "stickerlayout.h"

#include <algorithm>

namespace kalibr::sticker {
namespace {
int len(const std::u16string& text) {
    return static_cast<int>(text.size());
}
} // namespace

TStickerLayout ComputeStickerLayout(const TStickerFields& f) {
    TStickerLayout layout;
    // Column 1: each value starts 125 × (its label's length) right of the labels at x = 420.
    const int e1 = std::max({1045 + kCharWidth * len(f.Date), 1795 + kCharWidth * len(f.Tach),
                             1295 + kCharWidth * len(f.Skzi), 920 + kCharWidth * len(f.VIN),
                             920 + kCharWidth * len(f.VRN)});
    // Its separator 40 pixels after the widest value, column 2 50 pixels after that.
    layout.Separator1X = e1 + 40;
    layout.Column2X = layout.Separator1X + 50;
    // Column 2: W, K and L after their two-character labels, the label "Обозн.шин:" (10
    // characters), and the tyre size alone on its row.
    const int c2 = layout.Column2X;
    const int e2 = std::max({c2 + 250 + kCharWidth * len(f.W), c2 + 250 + kCharWidth * len(f.K),
                             c2 + 250 + kCharWidth * len(f.L), c2 + 1250, c2 + kCharWidth * len(f.Tyresize)});
    // Its separator and column 3 follow in the same way.
    layout.Separator2X = e2 + 40;
    layout.Column3X = layout.Separator2X + 50;
    // Column 3: the longest of the workshop's name, address lines and phone.
    const int longest3 =
        std::max({len(f.Company), len(f.Adress1), len(f.Adress2), len(f.Adress3), len(f.Phone)});
    const int e3 = layout.Column3X + kCharWidth * longest3;
    // The frame closes 40 pixels after column 3's longest text; the stamp takes no part in the width.
    layout.Width = e3 + 40;
    return layout;
}

int fontPixelSize(int points, int pixelsPerInch) {
    // MulDiv rounds half away from zero; sizes here are positive.
    return (points * pixelsPerInch * 2 + 72) / 144;
}

} // namespace kalibr::sticker
