#pragma once
// Captions of the message boxes that more than one part of the program shows.

#include <QString>

namespace kalibr::core {

// The caption of the program's warnings and reports: failed checks, port and exchange results,
// the sticker's save.
inline QString attentionCaption() {
    return QStringLiteral("Внимание!");
}

} // namespace kalibr::core
