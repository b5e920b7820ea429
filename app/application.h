#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace kalibr::app {

// Sets up the application object as the program expects it: title, fonts, skin. The
// "Word.Application" server is not registered here: the program loads it from its plugin, the tests
// link it and register it themselves.
void setUpApplication(QApplication& app);

// Starts the --log FILE among the arguments, if given. When the log cannot be opened or written, the
// text of the warning for the technician (the program works on without the log); empty otherwise.
QString startLogFromArguments(const QStringList& arguments);

// Shows a warning of the start-up over the window once the event loop runs; nothing for an empty text.
void warnOnceShown(QWidget* window, const QString& text);

// The program: creates the window, runs the message loop, returns 0.
int runApplication(int argc, char** argv);

} // namespace kalibr::app
