// The workshop's day: the end of every write (the journal's record, the result, the kept job), and
// the workshop's own details kept between starts. The files themselves are written in job/.
#include "tform1.h"

#include "core/captions.h"
#include "job/keptjobs.h"
#include "job/workshop.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QDebug>
#include <QFileInfo>

namespace kalibr::app {

namespace {

void warn(QWidget* owner, const QString& text) {
    platform::showMessage(owner, text, core::attentionCaption(), platform::MessageIcon::Warning);
}

} // namespace

void TForm1::finishWrite(const journal::Record& record, const device::ExchangeResult& result) {
    // The accepted job is kept first, as "Сохранить" would write it now, under the time the record
    // carries, so that the record names the file it went to.
    journal::Record made = record;
    QString jobNotKept;
    if (result.passed) {
        const auto kept = job::keepJob(platform::programFolder(), currentJob(), record.time,
                                       [this](int line) { return lineFieldName(line); });
        if (kept)
            made.keptJob = QFileInfo(*kept).fileName();
        else
            jobNotKept = kept.error();
    }
    const journal::AppendResult journalled = keepRecord(made);
    ReportWriteResult(result);
    reportJournalFailure(journalled);
    if (!jobNotKept.isEmpty())
        warn(this, jobNotKept);
    keepWorkshopDetails();
}

void TForm1::restoreWorkshopDetails() {
    const auto kept = job::loadWorkshopDetails(platform::configFolder());
    if (!kept) {
        warn(this, kept.error());
        return;
    }
    if (!*kept)
        return; // a first start: the window as it always starts
    job::Job job = currentJob();
    job::setWorkshopDetails(job, **kept);
    showJob(job, JobChanges::Changed);
}

void TForm1::keepWorkshopDetails(bool showFailure) {
    const auto saved = job::saveWorkshopDetails(platform::configFolder(), job::workshopDetails(currentJob()));
    if (saved)
        return;
    if (showFailure)
        warn(this, saved.error());
    else
        qWarning().noquote() << saved.error();
}

} // namespace kalibr::app
