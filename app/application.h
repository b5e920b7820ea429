#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QWidget;

namespace kalibr::app {

class TForm1;

// Sets up the application object as the program expects it: title, fonts, skin. The
// "Word.Application" server is not registered here: the program loads it from its plugin, the tests
// link it and register it themselves.
void setUpApplication(QApplication& app);

// Starts the --log FILE among the arguments, if given. When the log cannot be opened or written, the
// text of the warning for the technician (the program works on without the log); empty otherwise.
QString startLogFromArguments(const QStringList& arguments);

// Shows a warning of the start-up over the window once the event loop runs; nothing for an empty text.
void warnOnceShown(QWidget* window, const QString& text);

// Shows the window as the program starts it. A window built FirstTabFirst is drawn with the kept
// workshop number on its first tab; once all its tabs are built, the workshop's kept details are put in
// (restoreWorkshopDetails) and then `whenWhole` runs, before anything else can use the job.
void showAtStart(TForm1& form, const std::function<void()>& whenWhole = {});

// The program: creates the window, runs the message loop, does the program's end (the office of the
// certificate ended unless it shows the technician's documents), returns 0. SIGTERM, SIGINT and
// SIGHUP end it in the same way, and then end the process by that signal. `shown` is called once the
// window is drawn and all its tabs are built: a test shows a tab there as a technician would.
int runApplication(int argc, char** argv, const std::function<void(TForm1&)>& shown = {});

} // namespace kalibr::app
