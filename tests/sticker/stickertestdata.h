#pragma once
// The texts of the sticker's worked examples, shared by the sticker tests and the benchmark.

#include "sticker/stickerlayout.h"

namespace kalibr::test {

inline sticker::TStickerFields emptyStickerFields() {
    return {};
}

// The second worked example: 10 (date), 8 (tachograph), 16 (SKZI), 17 (VIN), 8 (VRN), 4, 4, 4
// (W, K, L), 11 (tyre size), 14, 14, 15, 13 (name and address lines) and 16 (phone) characters.
inline sticker::TStickerFields secondExampleFields() {
    sticker::TStickerFields f;
    f.Stamp = u"РФ0123";
    f.Date = u"15.12.2025";
    f.Tach = u"12345678";
    f.Skzi = u"8765432187654321";
    f.VIN = u"XTA210930Y2765432";
    f.VRN = u"А123ВС77";
    f.W = u"8000";
    f.K = u"8000";
    f.L = u"3250";
    f.Tyresize = u"315/80R22.5";
    f.Company = u"ООО Тахосервис";
    f.Adress1 = u"Россия, Москва";
    f.Adress2 = u"Московская обл.";
    f.Adress3 = u"ул. Ленина, 1";
    f.Phone = u"+7 (495) 1234567";
    return f;
}

} // namespace kalibr::test
