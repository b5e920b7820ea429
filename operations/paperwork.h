#pragma once
// The job's paperwork from start to end, the same for the window and the command line: the sticker's
// file, the sticker's print and the certificate. Each takes the job (or the picture) as it stood when
// the command was given and returns one Outcome. The window runs them on its own thread, as before:
// the office's automation belongs to it.

#include "job/job.h"
#include "operations/outcome.h"
#include "platform/stop.h"
#include "sticker/stickerprint.h"

#include <QImage>
#include <QString>

namespace kalibr::operations {

// The full-size sticker of the job saved as a BMP file: to `path`, or, with none, as <VRN>.bmp in the
// program's folder, which is then said: "Изображение сохранено в директорию программы". A VRN that
// cannot name a file there and a file that cannot be written are OutputFailed, with the reason.
Outcome saveSticker(const job::Job& job, const QString& path = {});

// The preview picture on one page of a CUPS queue: the window's as last drawn, or the one the command
// line draws for the job as "Просмотр" would. `printQueue` and `printJobId` say where it went.
Outcome printSticker(const QImage& preview, const sticker::StickerPrintJob& target);

// The certificate filled into a new document of the office, which is shown and left open, unsaved,
// for the technician (the window's "Сформировать документ").
Outcome showCertificate(const job::Job& job);

// The certificate filled in an office of its own with no window (its profile in a temporary folder,
// ended with everything it made when this returns) and saved as `file`, in the format its extension
// names. A stop that comes while the office starts abandons the start (Stopped); a document under
// way is finished and saved first.
Outcome saveCertificate(const job::Job& job, const QString& file, const platform::StopToken& stop);

} // namespace kalibr::operations
