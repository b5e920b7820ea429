#pragma once

#include <QString>

namespace kalibr::app {

// Light brushed-metal greys, standing in for the "MacMetal" skin the window was designed with.
QString skinStyleSheet();

} // namespace kalibr::app
