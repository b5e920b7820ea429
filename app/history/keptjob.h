#pragma once
// A record's kept job fetched off the window's thread and opened into the main window, as the records
// and "Сроки" both open one: from this station's jobs/ or from the shared database.

#include "core/captions.h"
#include "operations/background.h"
#include "platform/messages.h"
#include "records/history.h"

#include <QWidget>

#include <functional>

namespace kalibr::app {

// What the view does around the fetch.
struct KeptJobOpening {
    std::function<void()> ended;                  // first, on the window's thread, whatever came of it
    std::function<bool()> allowed;                // false: an operation began meanwhile, nothing is opened
    std::function<void(const QStringList&)> open; // the job's lines into the main window
    std::function<void()> opened;                 // last, once the job is in and its notice said
};

// Runs records::keptJobLines on `background`; back on the window's thread, a failure is said in a
// warning box over `owner`, and a job from the shared records is opened and its notice (no GSM login
// and password there) said once before `opened`.
inline void openKeptJob(operations::Background& background, QWidget* owner, const QString& programFolder,
                        const QString& setting, const records::HistoryEntry& entry,
                        records::Clock::duration limit, KeptJobOpening steps) {
    background.run<core::Result<records::OpenedJob>>(
        [programFolder, setting, entry, limit](const operations::StopToken&) {
            return records::keptJobLines(programFolder, setting, entry, records::Clock::now() + limit);
        },
        [owner, steps = std::move(steps)](core::Result<records::OpenedJob> job) {
            steps.ended();
            if (!job) {
                platform::showMessage(owner, job.error(), core::attentionCaption(),
                                      platform::MessageIcon::Warning);
                return;
            }
            if (!steps.allowed())
                return; // the job stays as the operation took it
            steps.open(job->lines);
            if (!job->notice.isEmpty())
                platform::showMessage(owner, job->notice, core::attentionCaption(),
                                      platform::MessageIcon::Information);
            steps.opened();
        });
}

} // namespace kalibr::app
