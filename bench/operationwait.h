#pragma once
// The window's device work runs on a worker thread: a benchmark of a press times it until the outcome
// has been shown, the window's event loop running meanwhile as it does for the technician.

#include "app/tform1.h"

#include <QEventLoop>

namespace kalibr::bench {

inline void waitForOperation(app::TForm1& form) {
    if (!form.operationRunning())
        return;
    QEventLoop loop;
    QObject::connect(&form, &app::TForm1::operationFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kalibr::bench
