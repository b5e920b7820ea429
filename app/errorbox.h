#pragma once
// The error box at the edge of the program's work: an error that escapes is shown with its message,
// the rest of the work is skipped and the program goes on.

#include <functional>

class QWidget;

namespace kalibr::app {

void runShowingErrors(QWidget* owner, const std::function<void()>& work);

} // namespace kalibr::app
