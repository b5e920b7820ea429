// The workshop journal's side of the window: the records themselves are built in journal/ from what the
// device layer packed, sent and got back; here they are appended, and a record that could not be kept is
// warned about. The window's own boxes never wait on the journal: the record is appended once the
// exchange is over, its warning shown only after the operation's result.
#include "tform1.h"

#include "app/historywindow.h"
#include "core/captions.h"
#include "device/session.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "records/sender.h"
#include "records/setting.h"

namespace kalibr::app {

journal::AppendResult TForm1::keepRecord(const journal::Record& record) {
    // A copy of the program that holds the journal is waited for with the window handling its events,
    // so it is redrawn and does not look hung; then the record is given up with its warning.
    journal::AppendResult kept =
        journal::appendRecord(platform::programFolder(), record, journal::kRotateAbove,
                              [](std::chrono::milliseconds step) { device::Delay(step); });
    // The shared database gets it in the background; the window does not wait for the network.
    if (kept && recordsSender)
        recordsSender->poke();
    return kept;
}

void TForm1::startRecordsSender() {
    recordsSender.reset();
    const auto setting = records::databaseSetting();
    if (!setting || setting->isEmpty())
        return;
    recordsSender = std::make_unique<records::Sender>();
    // From the sender's thread to the window's: a box, once for each problem until it is mended. The
    // sender ends before the window does, and a box still queued then goes with the window.
    recordsSender->setProblemHandler([this](const records::Problem& problem) {
        QMetaObject::invokeMethod(
            this,
            [this, text = problem.text()] {
                platform::showMessage(this, text, core::attentionCaption(), platform::MessageIcon::Warning);
            },
            Qt::QueuedConnection);
    });
    recordsSender->start();
}

void TForm1::Journal_ButtonClick() {
    if (historyWindow) {
        historyWindow->raise();
        historyWindow->activateWindow();
        return;
    }
    historyWindow = new HistoryWindow(
        this, [this](const QStringList& values) { openJobValues(values); }, [this] { startRecordsSender(); });
    historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    historyWindow->open();
}

void TForm1::reportJournalFailure(const journal::AppendResult& kept) {
    if (!kept)
        platform::showMessage(this, kept.warningText(), core::attentionCaption(),
                              platform::MessageIcon::Warning);
}

} // namespace kalibr::app
