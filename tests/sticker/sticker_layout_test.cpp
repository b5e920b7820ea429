// The full-size layout pass: its worked examples and edge cases, as one table.
#include "sticker/stickerlayout.h"
#include "stickertestdata.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

using namespace kalibr;
using namespace kalibr::sticker;
using namespace kalibr::test;

namespace kalibr::sticker {
// Defined in the layout's own namespace so googletest finds it by argument-dependent lookup and
// prints a failing layout field by field.
void PrintTo(const TStickerLayout& l, std::ostream* os) {
    *os << "{Width " << l.Width << ", Separator1X " << l.Separator1X << ", Column2X " << l.Column2X
        << ", Separator2X " << l.Separator2X << ", Column3X " << l.Column3X << "}";
}
} // namespace kalibr::sticker

namespace {

// A string of n copies of c; n must not be negative.
std::u16string chars(int n, char16_t c = u'X') {
    return std::u16string(static_cast<size_t>(n), c);
}

// One row of the layout table. The name is used in failure messages and, through caseName, in the
// test names.
struct LayoutCase {
    const char* name;
    std::function<void(TStickerFields&)> set; // applied to all-empty texts, or to the second example
    // Picks the starting fields: the second example when true, all-empty texts otherwise.
    bool fromSecondExample;
    TStickerLayout expected; // Width, Separator1X, Column2X, Separator2X, Column3X
};

// E1 = 1795 with all of column 1 empty (the tachograph label); E2 = Column2X + 1250 (the tyre
// label); E3 = Column3X. Every case is computed by hand from the steps of the layout pass.
const LayoutCase kCases[] = {
    // The two worked examples.
    {"all empty", [](TStickerFields&) {}, false, {3265, 1835, 1885, 3175, 3225}},
    {"second worked example", [](TStickerFields&) {}, true, {6890, 3335, 3385, 4800, 4850}},
    // Column 1: VIN 17 and tachograph 8 end at max(920 + 2125, 1795 + 1000) = 3045.
    {"VIN 17 and tachograph 8",
     [](TStickerFields& f) {
         // The VIN starts at 920: 920 + 17 × 125 = 3045. The tachograph starts at 1795: 1795 + 8 ×
         // 125 = 2795. The larger end, 3045, gives Separator1X 3085 and Column2X 3135. Then
         // Separator2X = 3135 + 1250 + 40 = 4425, Column3X = 4475, and Width = 4475 + 40 = 4515.
         f.VIN = chars(17);
         f.Tach = chars(8);
     },
     false,
     {4515, 3085, 3135, 4425, 4475}},
    {"date alone sets column 1",
     [](TStickerFields& f) { f.Date = chars(10); },
     false,
     {3765, 2335, 2385, 3675, 3725}},
    {"short texts stay inside the label limit",
     [](TStickerFields& f) { f.VRN = chars(6); },
     false,
     {3265, 1835, 1885, 3175, 3225}},
    // The tyre-size rule: only when 125·len exceeds both 1250 and 250 + 125 × the longest of W, K, L.
    {"tyre size 10: equals the label, no change",
     [](TStickerFields& f) { f.Tyresize = chars(10); },
     false,
     {3265, 1835, 1885, 3175, 3225}},
    {"tyre size 11: beyond the label",
     [](TStickerFields& f) { f.Tyresize = chars(11); },
     false,
     {3390, 1835, 1885, 3300, 3350}},
    {"tyre size 11 against W 9: a tie, same as either",
     [](TStickerFields& f) {
         // The tyre size gives 11 × 125 = 1375, and W gives 250 + 9 × 125 = 1375. Either way
         // column 2 ends at 1885 + 1375 = 3260, so Separator2X is 3300.
         f.Tyresize = chars(11);
         f.W = chars(9);
     },
     false,
     {3390, 1835, 1885, 3300, 3350}},
    {"tyre size 11 against K 10: K wins",
     [](TStickerFields& f) {
         // K gives 250 + 10 × 125 = 1500, more than the tyre size's 1375. Column 2 ends at 3385,
         // so Separator2X is 3425.
         f.Tyresize = chars(11);
         f.K = chars(10);
     },
     false,
     {3515, 1835, 1885, 3425, 3475}},
    {"tyre size 12 against L 9: the tyre size wins",
     [](TStickerFields& f) {
         // The tyre size gives 12 × 125 = 1500, against 250 + 9 × 125 = 1375 for L; the result is
         // the same as with K 10.
         f.Tyresize = chars(12);
         f.L = chars(9);
     },
     false,
     {3515, 1835, 1885, 3425, 3475}},
    {"W 8 ends with the tyre label, no change",
     [](TStickerFields& f) { f.W = chars(8); },
     false,
     {3265, 1835, 1885, 3175, 3225}},
    // Ties: two texts of equal greatest length give the layout of one.
    {"column 1: VIN 10 alone",
     [](TStickerFields& f) { f.VIN = chars(10); },
     false,
     {3640, 2210, 2260, 3550, 3600}},
    {"column 1: VIN 10 and VRN 10 tie",
     [](TStickerFields& f) {
         // Both start at 920 and end at 920 + 1250 = 2170, so Separator1X is 2210.
         f.VIN = chars(10);
         f.VRN = chars(10);
     },
     false,
     {3640, 2210, 2260, 3550, 3600}},
    {"column 1: SKZI 14 and date 16 tie at 3045",
     [](TStickerFields& f) {
         // SKZI from 1295: 1295 + 14 × 125 = 3045. Date from 1045: 1045 + 16 × 125 = 3045.
         f.Skzi = chars(14);
         f.Date = chars(16);
     },
     false,
     {4515, 3085, 3135, 4425, 4475}},
    {"column 2: W 9 alone", [](TStickerFields& f) { f.W = chars(9); }, false, {3390, 1835, 1885, 3300, 3350}},
    {"column 2: W 9 and L 9 tie",
     [](TStickerFields& f) {
         // Each gives 250 + 9 × 125 = 1375, so column 2 ends at 3260.
         f.W = chars(9);
         f.L = chars(9);
     },
     false,
     {3390, 1835, 1885, 3300, 3350}},
    {"column 3: name 10 alone",
     [](TStickerFields& f) { f.Company = chars(10); },
     false,
     {4515, 1835, 1885, 3175, 3225}},
    {"column 3: name 10 and phone 10 tie",
     [](TStickerFields& f) {
         // Column 3 adds 10 × 125 to Column3X 3225, plus 40: 4515. Columns 1 and 2 keep their
         // empty-text positions.
         f.Company = chars(10);
         f.Phone = chars(10);
     },
     false,
     {4515, 1835, 1885, 3175, 3225}},
    {"column 3: all five 10 tie",
     [](TStickerFields& f) { f.Company = f.Adress1 = f.Adress2 = f.Adress3 = f.Phone = chars(10); },
     false,
     {4515, 1835, 1885, 3175, 3225}},
    // The stamp takes no part in the layout.
    {"stamp of 6", [](TStickerFields& f) { f.Stamp = u"РФ0000"; }, false, {3265, 1835, 1885, 3175, 3225}},
    {"stamp of 500",
     [](TStickerFields& f) { f.Stamp = chars(500, u'Ж'); },
     false,
     {3265, 1835, 1885, 3175, 3225}},
    {"second example with a stamp of 500",
     [](TStickerFields& f) { f.Stamp = chars(500); },
     true,
     {6890, 3335, 3385, 4800, 4850}},
    {"second example without a stamp",
     [](TStickerFields& f) { f.Stamp.clear(); },
     true,
     {6890, 3335, 3385, 4800, 4850}},
    // Lengths are UTF-16 code units: a character outside the BMP counts twice.
    {"name of 5 surrogate pairs counts 10",
     [](TStickerFields& f) { f.Company = u"😀😀😀😀😀"; },
     false,
     {4515, 1835, 1885, 3175, 3225}},
};

// Runs ComputesTheLayout once for each row of kCases.
class StickerLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StickerLayoutTable, ComputesTheLayout) {
    const LayoutCase& c = GetParam();
    // Starts from the chosen fields, then applies the row's change.
    TStickerFields fields = c.fromSecondExample ? secondExampleFields() : emptyStickerFields();
    c.set(fields);
    // The row's name is printed on failure; PrintTo above shows both layouts.
    EXPECT_EQ(ComputeStickerLayout(fields), c.expected) << c.name;
}

// Googletest parameter names may hold only letters, digits and underscores, so every other
// character becomes '_'. The index prefix keeps the names unique and in table order; case 0 "all
// empty" becomes "0_all_empty". Casting to unsigned char keeps std::isalnum defined for non-ASCII
// bytes.
std::string caseName(const ::testing::TestParamInfo<LayoutCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StickerLayoutTable, ::testing::ValuesIn(kCases), caseName);

// Pins the text lengths the table's hand computations start from, so a change to the example
// fields fails here first.
TEST(StickerLayout, SecondExampleTextsHaveTheStatedLengths) {
    const TStickerFields f = secondExampleFields();
    const size_t lengths[] = {f.Date.size(),     f.Tach.size(),    f.Skzi.size(),    f.VIN.size(),
                              f.VRN.size(),      f.W.size(),       f.K.size(),       f.L.size(),
                              f.Tyresize.size(), f.Company.size(), f.Adress1.size(), f.Adress2.size(),
                              f.Adress3.size(),  f.Phone.size()};
    // Same order as lengths: date, tachograph, SKZI, VIN, VRN, W, K, L, tyre size, then the five
    // column 3 texts. The stamp is left out.
    const size_t expected[] = {10, 8, 16, 17, 8, 4, 4, 4, 11, 14, 14, 15, 13, 16};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(lengths[i], expected[i]) << "text " << i;
}

// Each expectation equals size × dpi / 72 rounded to the nearest pixel. For example, 20 × 1000 /
// 72 = 277.8 gives 278, 15 × 1000 / 72 = 208.3 gives 208, and 7 × 96 / 72 = 9.33 gives 9.
TEST(StickerLayout, FontPixelSizeRoundsToTheNearestPixel) {
    EXPECT_EQ(fontPixelSize(20, 1000), 278);
    EXPECT_EQ(fontPixelSize(15, 1000), 208);
    EXPECT_EQ(fontPixelSize(9, 96), 12);
    EXPECT_EQ(fontPixelSize(7, 96), 9);
    EXPECT_EQ(fontPixelSize(9, 120), 15);
    EXPECT_EQ(fontPixelSize(7, 120), 12); // 11.67
}

} // namespace
