#pragma once
// The registering countries of the "Страна" list: each item's text and the code byte the calibration
// block carries for it, in the list's order. The order follows the numeric nation codes of the
// tachograph's data dictionary, so the first 53 entries carry their own index; EC, EUR and WLD take
// the codes 253 to 255.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalibr::device {

struct Country {
    std::u16string_view item; // the list's text, spaces included
    std::uint8_t code;
};

// clang-format off
inline constexpr std::array<Country, 56> kCountries{{
    {u"   Информац. нет", 0x00},
    {u"A       Австрия   ", 0x01},
    {u"AL     Албания   ", 0x02},
    {u"AND  Андорра   ", 0x03},
    {u"ARM  Армения   ", 0x04},
    {u"AZ     Азербайджан ", 0x05},
    {u"B       Бельгия   ", 0x06},
    {u"BG     Болгария   ", 0x07},
    {u"BIH    Босн.и Герцег", 0x08},
    {u"BY      Беларусь   ", 0x09},
    {u"CH      Швейцария  ", 0x0A},
    {u"CY      Кипр     ", 0x0B},
    {u"CZ     Чешск.республ", 0x0C},
    {u"D       Германия   ", 0x0D},
    {u"DK     Дания    ", 0x0E},
    {u"E       Испания   ", 0x0F},
    {u"EST   Эстония   ", 0x10},
    {u"F       Франция   ", 0x11},
    {u"FIN   Финляндия  ", 0x12},
    {u"FL     Лихтенштейн ", 0x13},
    {u"FR    Фарерск.остр.", 0x14},
    {u"UK    Соед.королев.", 0x15},
    {u"GE    Грузия    ", 0x16},
    {u"GR    Греция    ", 0x17},
    {u"H      Венгрия   ", 0x18},
    {u"HR    Хорватия   ", 0x19},
    {u"I       Италия    ", 0x1A},
    {u"IRL   Ирландия   ", 0x1B},
    {u"IS     Исландия   ", 0x1C},
    {u"KZ    Казахстан  ", 0x1D},
    {u"L      Люксембург  ", 0x1E},
    {u"LT    Литва    ", 0x1F},
    {u"LV    Латвия    ", 0x20},
    {u"M     Мальта    ", 0x21},
    {u"MC   Монако    ", 0x22},
    {u"MD   Респ. Молдова", 0x23},
    {u"MK   Респ.Македон.", 0x24},
    {u"N     Норвегия   ", 0x25},
    {u"NL    Нидерланды  ", 0x26},
    {u"P      Португалия  ", 0x27},
    {u"PL    Польша    ", 0x28},
    {u"RO   Румыния   ", 0x29},
    {u"RSM  Сан-марино  ", 0x2A},
    {u"RUS   Росс.федерац.", 0x2B},
    {u"S      Швеция    ", 0x2C},
    {u"SK    Словакия   ", 0x2D},
    {u"SLO  Словения   ", 0x2E},
    {u"TM   Туркменистан ", 0x2F},
    {u"TR   Турция    ", 0x30},
    {u"UA   Украина   ", 0x31},
    {u"V      Ватикан   ", 0x32},
    {u"SRB  Сербия    ", 0x33},
    {u"UNK  Нет данных  ", 0x34},
    {u"EC    Европ.сообщес", 0xFD},
    {u"EUR  Ост.часть евр", 0xFE},
    {u"WLD  Ост.часть мир", 0xFF},
}};
// clang-format on

// The code byte for no selection (or an index outside the list): "the rest of the world".
inline constexpr std::uint8_t kNoCountryCode = 0xFF;

} // namespace kalibr::device
