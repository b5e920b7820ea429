#pragma once
// The message box's icon for an operation's message, for every window that shows an outcome.

#include "operations/outcome.h"
#include "platform/messages.h"

namespace kalibr::app {

inline platform::MessageIcon iconOf(operations::Icon icon) {
    switch (icon) {
    case operations::Icon::Warning:
        return platform::MessageIcon::Warning;
    case operations::Icon::Critical:
        return platform::MessageIcon::Critical;
    case operations::Icon::None:
        break;
    }
    return platform::MessageIcon::None;
}

} // namespace kalibr::app
