// The workshop journal's side of the window: the records themselves are built in journal/ from what the
// device layer packed, sent and got back; here they are appended, and a record that could not be kept is
// warned about. The window's own boxes never wait on the journal: the record is appended once the
// exchange is over, its warning shown only after the operation's result.
#include "tform1.h"

#include "core/captions.h"
#include "device/session.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

namespace kalibr::app {

journal::AppendResult TForm1::keepRecord(const journal::Record& record) {
    // A copy of the program that holds the journal is waited for with the window handling its events,
    // so it is redrawn and does not look hung; then the record is given up with its warning.
    return journal::appendRecord(platform::programFolder(), record, journal::kRotateAbove,
                                 [](std::chrono::milliseconds step) { device::Delay(step); });
}

void TForm1::reportJournalFailure(const journal::AppendResult& kept) {
    if (!kept)
        platform::showMessage(this, kept.warningText(), core::attentionCaption(),
                              platform::MessageIcon::Warning);
}

} // namespace kalibr::app
