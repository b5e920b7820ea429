#pragma once
// A CUPS print queue, asked and fed through libcups: what the scheduler reports of the queue, and a
// finished print file handed to it as a job. No widgets and no display: a command-line program uses
// it as the window does. The scheduler is the one libcups finds (CUPS_SERVER, client.conf, or the
// local socket).

#include "core/result.h"

#include <QString>

#include <optional>

namespace kalibr::platform {

// A printer's resolution in dots per inch, across and down the page.
struct PrintResolution {
    int x = 0;
    int y = 0;
};

// The queue's default resolution as the scheduler reports it (printer-resolution-default), or
// nothing when it reports none (a raw queue, a printer that does not say). A failure names the
// queue and why, in the technician's words: the scheduler cannot be reached, there is no such
// queue, or it refused the question.
core::Result<std::optional<PrintResolution>> queueDefaultResolution(const QString& queue);

// Hands the file to the queue as one job of `copies` copies under the title `title`; the
// scheduler's job id, or why the job was not accepted.
core::Result<int> submitPrintFile(const QString& queue, const QString& file, const QString& title,
                                  int copies = 1);

// The queue's name as the scheduler knows it: a name chosen in a print dialog may carry a saved
// instance ("queue/instance"), whose options the scheduler does not know.
QString schedulerQueueName(const QString& queue);

} // namespace kalibr::platform
