// The workshop's own details kept between starts: put back at start, kept after each write to the
// tachograph, each save and at the end. The file itself is written in job/.
#include "tform1.h"

#include "core/captions.h"
#include "job/workshop.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QDebug>

namespace kalibr::app {

namespace {

void warn(QWidget* owner, const QString& text) {
    platform::showMessage(owner, text, core::attentionCaption(), platform::MessageIcon::Warning);
}

} // namespace

void TForm1::restoreWorkshopDetails() {
    const auto kept = job::loadWorkshopDetails(platform::configFolder());
    if (!kept) {
        warn(this, kept.error());
        return;
    }
    if (!*kept)
        return; // a first start: the window as it always starts
    job::Job job = currentJob();
    job::setWorkshopDetails(job, (*kept)->details);
    showJob(job, JobChanges::Changed);
    if (!(*kept)->refused.isEmpty())
        warn(this, (*kept)->refused);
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
