#pragma once
// What a masked edit holds after the program sets its text: the text fitted into the mask
// character by character, as Qt's line edit does it for an input mask. The window's masked edits
// and the job model (which must arrive at the very values the window would show after opening a
// file, without any widget) both go by this one function.
//
// Mask characters understood: '9' a digit required, '0' a digit permitted, any other character a
// literal separator. A position no character fills holds the blank.

#include <QString>

namespace kalibr::core {

struct InputMask {
    QString mask; // e.g. "9999999,9"
    QChar blank;  // the character an empty position shows, e.g. '_'
};

// The text the edit displays after setting `text`: always as long as the mask, separators in
// place, positions left empty holding the blank.
QString fitToInputMask(const InputMask& mask, const QString& text);

// A masked edit's value as the settings file and the checks see it: the blank shown as a space
// both ways. Setting "0012345,6" or "   1234,5" gives the value the edit then holds.
QString maskedValueAfterSet(const InputMask& mask, const QString& value);

} // namespace kalibr::core
