#pragma once

class QApplication;

namespace kalibr::app {

// Sets up the application object as the program expects it: title, fonts, skin. The
// "Word.Application" server is not registered here: the program loads it from its plugin, the tests
// link it and register it themselves.
void setUpApplication(QApplication& app);

// The program: creates the window, runs the message loop, returns 0.
int runApplication(int argc, char** argv);

} // namespace kalibr::app
