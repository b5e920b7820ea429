#include "records.h"

#include "core/captions.h"
#include "job/keptjobs.h"
#include "platform/programfolder.h"

namespace kalibr::operations {

namespace {

Message warning(const QString& text) {
    return {text, core::attentionCaption(), Icon::Warning};
}

} // namespace

QString lineNumberName(int line) {
    return QStringLiteral("строка %1").arg(line + 1);
}

journal::IdentitySeen recordIdentity(const std::optional<device::TDeviceIdentity>& readNow,
                                     const journal::IdentitySeen& lastSearch) {
    return readNow ? journal::identitySeen(*readNow) : lastSearch;
}

void keepRecord(Outcome& outcome, const journal::Record& record, const platform::StopToken& stop) {
    KeptRecord kept{record,
                    journal::appendRecord(platform::programFolder(), record, journal::kRotateAbove, stop)};
    if (!kept.appended)
        outcome.messages.push_back(warning(kept.appended.warningText()));
    outcome.records.push_back(std::move(kept));
}

void keepJob(Outcome& outcome, const job::Job& job, const QDateTime& time, const FieldName& fieldName) {
    const auto kept = job::keepJob(platform::programFolder(), job, time, fieldName);
    if (kept) {
        outcome.keptJob = KeptJob{*kept, {}};
        return;
    }
    outcome.keptJob = KeptJob{{}, kept.error()};
    outcome.messages.push_back(warning(kept.error()));
}

void settleKept(Outcome& outcome) {
    if (outcome.status == Status::Done && !outcome.everythingKept())
        outcome.status = Status::NotKept;
}

} // namespace kalibr::operations
