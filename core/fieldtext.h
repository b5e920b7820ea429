#pragma once
// Two rules for the texts of a job, wherever they came from (typed, a settings file, workshop.json, the
// program): no control character goes to the tachograph, into the journal or into a kept job; and a
// vehicle's number becomes a file name the same way for every file named after it.

#include "core/textcodec.h"

#include <QChar>
#include <QString>

#include <initializer_list>
#include <optional>

namespace kalibr::core {

// A control character: C0 (U+0000 to U+001F, the line breaks and TAB among them), DEL (U+007F) and C1
// (U+0080 to U+009F). No field of the job holds one as a character of its text.
bool isControlCharacter(QChar c);

// The first control character of the text, if any.
std::optional<QChar> firstControlCharacter(const QString& text);

// How a control character is named in messages: "код 0x09".
QString controlCharacterCode(QChar c);

// The message that refuses a field holding a control character: it names the field and the character's
// code ("В поле «Идентификационный номер (VIN)» есть управляющий символ (код 0x09)…").
QString controlCharacterMessage(const QString& fieldName, QChar c);

// The message for the first of the texts, in their order, that holds a control character; empty when
// none does.
QString firstControlCharacterMessage(std::initializer_list<NamedText> texts);

// A vehicle's number (the VRN, or the VIN in its place) as a file name, for the sticker's picture and the
// kept job alike. A number that names a file as it stands is taken unchanged; characters no file name can
// hold here or on a workshop's Windows PCs (/ \ : * ? " < > | and control characters) become "_", and so
// do the dots it starts with ("." and ".." name folders, ".x" a hidden file). Cut at 64 characters, never
// inside a surrogate pair. An empty number gives an empty name.
QString vehicleFileName(const QString& number);

} // namespace kalibr::core
