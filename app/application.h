#pragma once

#include <functional>

class QApplication;

namespace kalibr::app {

class TForm1;

// Sets up the application object as the program expects it: title, fonts, skin. The
// "Word.Application" server is not registered here: the program loads it from its plugin, the tests
// link it and register it themselves.
void setUpApplication(QApplication& app);

// The program: creates the window, runs the message loop, does the program's end (the office of the
// certificate ended unless it shows the technician's documents), returns 0. SIGTERM, SIGINT and
// SIGHUP end it in the same way, and then end the process by that signal. `shown` is called once the
// window is shown, before the message loop starts: a test shows a tab there as a technician would.
int runApplication(int argc, char** argv, const std::function<void(TForm1&)>& shown = {});

} // namespace kalibr::app
