// The start-up of a window up to the moment it is shown, for startup_bench: "kalibr" starts as the
// program does (application set-up, program folder, the main window), "bare" shows an empty Qt
// window. Either ends as soon as its window is exposed, so the process's life is the start-up.
// Both are this one executable, so both pay the same loading and linking of the libraries.
#include "app/application.h"
#include "app/tform1.h"
#include "platform/brokenpipe.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <memory>

namespace {

// Quits the application at the first expose of the window.
class QuitWhenExposed : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QCoreApplication::quit();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
    } else {
        kalibr::app::setUpApplication(app);
        kalibr::platform::prepareProgramFolder();
        window = std::make_unique<kalibr::app::TForm1>();
    }
    QuitWhenExposed quit;
    window->winId(); // creates the native window, so the filter sees its first expose
    window->windowHandle()->installEventFilter(&quit);
    window->show();
    return app.exec();
}
