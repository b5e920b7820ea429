#include "textcodec.h"

#include <array>
#include <iconv.h>
#include <mutex>

namespace kalibr::core {
namespace {

// The 256 characters of the code page, decoded once through glibc's iconv.
const std::array<char16_t, 256>& cp1251Table() {
    static std::array<char16_t, 256> table{};
    static std::once_flag once;
    std::call_once(once, [] {
        iconv_t cd = iconv_open("UTF-16LE", "CP1251");
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[4] = {};
            char* inp = &in;
            char* outp = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            char16_t ch = u'?';
            if (cd != reinterpret_cast<iconv_t>(-1) &&
                iconv(cd, &inp, &inLeft, &outp, &outLeft) != std::size_t(-1) && outLeft == 2)
                ch = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                           (static_cast<unsigned char>(out[1]) << 8));
            else if (b < 0x80)
                ch = static_cast<char16_t>(b);
            table[static_cast<std::size_t>(b)] = ch;
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    });
    return table;
}

// The byte of every UTF-16 code unit, '?' where the code page has none: one look-up a character,
// where a search of the table cost up to 128 comparisons (it showed in saving and in fuzzing).
const std::array<char, 0x10000>& cp1251ByteTable() {
    static const std::array<char, 0x10000> table = [] {
        std::array<char, 0x10000> bytes;
        bytes.fill('?');
        const auto& characters = cp1251Table();
        // Downwards, so that of two bytes with the same character the lower one stands.
        for (int b = 0xFF; b >= 0x80; --b)
            bytes[characters[static_cast<std::size_t>(b)]] = static_cast<char>(b);
        // Characters below 0x80 are their own byte; this also undoes any byte that the code page
        // leaves undefined and the table shows as '?'.
        for (int b = 0; b < 0x80; ++b)
            bytes[static_cast<std::size_t>(b)] = static_cast<char>(b);
        return bytes;
    }();
    return table;
}

} // namespace

QByteArray toCp1251(const QString& text) {
    const auto& table = cp1251ByteTable();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* bytes = out.data();
    for (QChar c : text)
        *bytes++ = table[c.unicode()];
    return out;
}

QString firstCharacterOutsideCp1251(const QString& text) {
    const auto& table = cp1251ByteTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // '?' is the byte of the question mark itself and the stand-in for everything else.
        if (table[c.unicode()] != '?' || c == u'?')
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return text.mid(i, 2);
        return QString(c);
    }
    return {};
}

QString outsideCp1251Message(const QString& fieldName, const QString& character) {
    return QStringLiteral("В поле «%1» есть символ «%2», которого нет в кодировке Windows-1251. "
                          "Замените его: тахограф и файл настроек хранят только символы этой кодировки.")
        .arg(fieldName, character);
}

QString firstOutsideCp1251Message(std::initializer_list<NamedText> texts) {
    for (const NamedText& named : texts) {
        const QString character = firstCharacterOutsideCp1251(*named.text);
        if (!character.isEmpty())
            return outsideCp1251Message(named.fieldName, character);
    }
    return {};
}

QString fromCp1251(const unsigned char* bytes, std::size_t count) {
    const auto& table = cp1251Table();
    QString out;
    out.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0)
            out.append(QChar(table[bytes[i]]));
    }
    return out;
}

QString fromCp1251(const QByteArray& bytes) {
    return fromCp1251(reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()));
}

} // namespace kalibr::core
