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

#include <functional>
#include <optional>
#include <vector>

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

// The certificate filled in an office of its own with no window and saved as `file`, in the format
// its extension names. The office's profile is the one kept between runs in the user's cache folder
// (office/officeprofile.h), or a temporary one while another program holds it; the office is ended,
// with its sockets and temporary files, when this returns. A stop that comes while the office starts
// abandons the start (Stopped); a document under way is finished and saved first.
Outcome saveCertificate(const job::Job& job, const QString& file, const platform::StopToken& stop);

// One job of a batch of certificates: its name as the technician gave it (its file), and the job, or
// the reason it could not be read.
struct CertificateOrder {
    QString name;
    std::optional<job::Job> job;
    QString failure;
    // The certificate's file name without its extension; empty: after the job's VRN.
    QString fileBaseName = {};
};

// What became of one job of the batch: the file written, or the reason none was. Neither, when a stop
// came before its certificate was begun.
struct MadeCertificate {
    QString name;
    QString file;
    QString failure;
    bool begun() const { return !file.isEmpty() || !failure.isEmpty(); }
};

struct CertificatesOutcome {
    // Done when every certificate was made; OutputFailed when any failed (each failure is a message:
    // "<job>: заключение не сделано: <reason>"); Stopped when a stop left some not begun.
    Outcome outcome;
    std::vector<MadeCertificate> made; // one per order, in the same order
};

// The certificates of many jobs with one office, as saveCertificate makes one: each saved in `folder`
// in `format` (certificate::saveFormatNamed) as a new file named as its order says, or else after its
// job's VRN as the sticker's picture is, "-2", "-3" when the name is taken, never replacing a file, written
// whole or not at all. A job that fails is named with its reason and the others are made. A stop finishes the
// certificate under way and begins no other. `beginning` is told the name of each job as its certificate is
// begun.
CertificatesOutcome saveCertificates(const std::vector<CertificateOrder>& orders, const QString& folder,
                                     qint32 format, const platform::StopToken& stop,
                                     const std::function<void(const QString&)>& beginning = {});

} // namespace kalibr::operations
