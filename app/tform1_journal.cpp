// The workshop journal's side of the window: the identity each record carries, and the warning when a
// record could not be kept. What a record holds is built in journal/devicerecords.h. The window's own
// boxes never wait on the journal: the record is appended once the exchange is over, its warning shown
// only after the operation's result.
#include "tform1.h"

#include "core/captions.h"
#include "journal/devicerecords.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

namespace kalibr::app {

namespace {

journal::KnownIdentity knownIdentity(const TForm1& form) {
    return {form.lastTachographNumber, form.lastSkziBlockNumber};
}

} // namespace

journal::AppendResult TForm1::keepCalibrationRecord(const device::CalibrationInputs& inputs,
                                                    const device::ExchangeResult& result) {
    return journal::keepCalibrationWrite(platform::programFolder(), inputs, result, knownIdentity(*this));
}

journal::AppendResult TForm1::keepGsmRecord(const device::GsmFields& fields,
                                            const device::ExchangeResult& result) {
    return journal::keepGsmWrite(platform::programFolder(), fields, result, knownIdentity(*this));
}

journal::AppendResult TForm1::keepSearchRecord(const device::SearchResult& result) {
    return journal::keepSearch(platform::programFolder(), result, knownIdentity(*this));
}

void TForm1::reportJournalFailure(const journal::AppendResult& kept) {
    if (!kept)
        platform::showMessage(this, kept.warningText(), core::attentionCaption(),
                              platform::MessageIcon::Warning);
}

} // namespace kalibr::app
