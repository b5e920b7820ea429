#pragma once
// The workshop sticker's texts and the full-size layout pass. Plain C++: no Qt, no platform.

#include <string>

namespace kalibr::sticker {

// The fifteen texts of the "Наклейка" tab as read at the moment of a sticker command, each a UTF-16
// string taken unchanged from its control. A text's length is its number of UTF-16 code units.
struct TStickerFields {
    std::u16string Stamp;    // sEdit1
    std::u16string Date;     // Date_Edit2
    std::u16string Tach;     // Edit_Tach2
    std::u16string Skzi;     // Edit_skzi2
    std::u16string VIN;      // Edit_VIN2
    std::u16string VRN;      // Edit_VRN2
    std::u16string W;        // Edit_w2
    std::u16string K;        // Edit_k2
    std::u16string L;        // Edit_l2
    std::u16string Tyresize; // Edit_tyresize2
    std::u16string Company;  // Edit_company
    std::u16string Adress1;  // Edit_adress1
    std::u16string Adress2;  // Edit_adress2
    std::u16string Adress3;  // Edit_adress3
    std::u16string Phone;    // Edit_phone
};

// The result of the full-size layout pass, in pixels.
struct TStickerLayout {
    int Width = 0;
    int Separator1X = 0;
    int Column2X = 0;
    int Separator2X = 0;
    int Column3X = 0;

    friend bool operator==(const TStickerLayout&, const TStickerLayout&) = default;
};

// Fixed geometry of the full-size sticker.
inline constexpr int kHeight = 1280;
inline constexpr int kCharWidth = 125; // every character of the 15-point text
inline constexpr int kRowY[5] = {30, 270, 510, 750, 990};
inline constexpr int kStampLineX = 380;
inline constexpr int kLabelX = 420;
inline constexpr int kPenWidth = 30;
inline constexpr int kPixelsPerInch = 1000;
inline constexpr int kStampPoints = 20;
inline constexpr int kTextPoints = 15;

// Column widths come from character counts only; nothing is measured. No side effects.
TStickerLayout ComputeStickerLayout(const TStickerFields& fields);

// Character height in pixels of a font of `points` at `pixelsPerInch`, to the nearest whole pixel
// (as MulDiv(points, ppi, 72) rounds): 20 pt and 15 pt at 1000 ppi are 278 and 208 pixels.
int fontPixelSize(int points, int pixelsPerInch);

} // namespace kalibr::sticker
