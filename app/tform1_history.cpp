// The workshop's records in the window: the history window of the top panel's "Журнал", and the
// program's sender of the shared records, which the operations hand each record they append.
#include "tform1.h"

#include "app/history/historywindow.h"
#include "core/captions.h"
#include "operations/sharing.h"
#include "platform/messages.h"

namespace kalibr::app {

void TForm1::startRecordsSender() {
    // From the sender's thread to the window's: a box, once for each problem until it is mended. The
    // sender ends before the window does, and a box still queued then goes with the window.
    operations::startSharing([window = QPointer<TForm1>(this)](const records::Problem& problem) {
        QMetaObject::invokeMethod(
            window,
            [window, text = problem.text()] {
                if (window)
                    platform::showMessage(window, text, core::attentionCaption(),
                                          platform::MessageIcon::Warning);
            },
            Qt::QueuedConnection);
    });
}

void TForm1::Journal_ButtonClick() {
    if (historyWindow) {
        historyWindow->raise();
        historyWindow->activateWindow();
        return;
    }
    historyWindow = new HistoryWindow(
        this,
        [this](const QStringList& values) {
            // The top panel's commands wait for an operation under way, and so does this one.
            if (!operationRunning())
                openJobValues(values);
        },
        [this] { startRecordsSender(); });
    historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    historyWindow->open();
}

} // namespace kalibr::app
