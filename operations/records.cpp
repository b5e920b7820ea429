/*
 * keepWrite first keeps an accepted job under the record's time, then passes the record to
 * keepRecord. keepRecord appends the record to the journal in the program folder, pokes the
 * sharing sender when the append succeeds, and adds the record to the outcome. settleKept then
 * turns a Done status into NotKept when something was not kept.
 */
#include "records.h"

#include "core/captions.h"
#include "job/keptjobs.h"
#include "operations/sharing.h"
#include "platform/programfolder.h"

#include <QFileInfo>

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
    if (kept.appended)
        recordAppended();
    else
        outcome.messages.push_back(warning(kept.appended.warningText()));
    outcome.records.push_back(std::move(kept));
}

void keepWrite(Outcome& outcome, journal::Record record, const job::Job* acceptedJob,
               const FieldName& fieldName, const platform::StopToken& stop) {
    std::optional<Message> jobWarning;
    if (acceptedJob) {
        const auto kept = job::keepJob(platform::programFolder(), *acceptedJob, record.time, fieldName);
        if (kept) {
            outcome.keptJob = KeptJob{*kept, {}};
            // The record stores only the kept job's file name, not its full path.
            record.keptJob = QFileInfo(*kept).fileName();
        } else {
            outcome.keptJob = KeptJob{{}, kept.error()};
            // This warning is held back until after keepRecord, so the record's own warning comes
            // first.
            jobWarning = warning(kept.error());
        }
    }
    keepRecord(outcome, record, stop);
    if (jobWarning)
        outcome.messages.push_back(*jobWarning);
}

void settleKept(Outcome& outcome) {
    // Only Done is changed; any other status is already a failure and stays as it is.
    if (outcome.status == Status::Done && !outcome.everythingKept())
        outcome.status = Status::NotKept;
}

} // namespace kalibr::operations
