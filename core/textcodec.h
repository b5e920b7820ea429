#pragma once
// The tachograph and the settings file speak Windows-1251, the single-byte code page of the
// Russian-language PCs the tool is made for.

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace kalibr::core {

// A character that Windows-1251 cannot hold becomes '?', as the Windows conversion does.
QByteArray toCp1251(const QString& text);

// The first character of the text that Windows-1251 cannot hold (a surrogate pair whole), or the
// empty text when every character has its byte. A lone surrogate counts as such a character.
QString firstCharacterOutsideCp1251(const QString& text);

// The message that refuses a field holding such a character: it names the field and the character.
QString outsideCp1251Message(const QString& fieldName, const QString& character);

// A text and the name a message gives its field.
struct NamedText {
    QString fieldName;
    const QString* text;
};
// The message for the first of the texts, in their order, that holds such a character; the empty text
// when every character of every text has its byte.
QString firstOutsideCp1251Message(std::initializer_list<NamedText> texts);

// Every byte gives one character; a 0x00 byte gives none and the bytes behind it still follow.
QString fromCp1251(const QByteArray& bytes);
QString fromCp1251(const unsigned char* bytes, std::size_t count);

} // namespace kalibr::core
