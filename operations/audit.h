#pragma once
// A period's records made ready for an inspector, the same for the window and the command line: a
// folder that is read without the program. It holds
//   records.csv      every record of the period, as the journal writes its rows (UTF-8 with its mark,
//                    ";", the journal's columns and header);
//   certificates/    one certificate (PDF) for each calibration write the tachograph took, made again
//                    from its kept job as "Сформировать документ" makes it, all with one office, named
//                    after the VRN and the day of the write;
//   jobs/            the kept jobs of those records, with the GSM login and password masked;
//   summary.txt      the records counted by operation, station and user, the writes the tachograph
//                    refused, the writes whose job was not kept, and whether the journal's chain is whole;
//   SHA256SUMS       every other file's SHA-256, as `sha256sum -c` reads it; written last.
// A stop ends the work between two files (a certificate under way is finished); the folder then holds
// CANCELLED.txt, which says so, and no SHA256SUMS.

#include "operations/outcome.h"
#include "operations/paperwork.h"
#include "platform/stop.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kalibr::operations {

struct AuditRequest {
    QDate from; // the first day of the period, by the day of each record's time stamp
    QDate to;   // the last day, included
    QString folder;
    bool allStations = false; // every station's records, from the shared database, else this station's
};

// How far the work is: `done` of `total` files (kept jobs and certificates), and what is under way.
using AuditProgress = std::function<void(int done, int total, const QString& what)>;

// The names of the folder's files.
QString auditRecordsFileName();        // "records.csv"
QString auditSummaryFileName();        // "summary.txt"
QString auditChecksumsFileName();      // "SHA256SUMS"
QString auditCancelledFileName();      // "CANCELLED.txt"
QString auditCertificatesFolderName(); // "certificates"
QString auditJobsFolderName();         // "jobs"

struct AuditOutcome {
    // Done: the folder is whole; OutputFailed: it is whole but a certificate, or a file, could not be
    // made (each said in the messages and in summary.txt), or the records could not be read; Refused:
    // the folder is not new or empty, or the period is no period; Stopped: a stop ended it.
    Outcome outcome;
    QString folder;                            // the folder written, absolute
    qint64 records = 0;                        // records of the period
    int jobs = 0;                              // kept jobs copied
    std::vector<MadeCertificate> certificates; // one per calibration write the tachograph took, begun
    bool chainWhole = false;                   // this station's journal chain is whole
    bool complete = false;                     // SHA256SUMS written
};

// Makes the folder: `request.folder`, which must not exist or be empty (the folder of another audit is
// never written into), made when missing. `progress` is told each file as it is begun.
AuditOutcome makeAuditFolder(const AuditRequest& request, const platform::StopToken& stop,
                             const AuditProgress& progress = {});

// The same folder made by the command line's `audit` (`program`, orlix-kalibr) in a process of its own,
// for the window: an office is one per process, and the window's is the technician's, shown and started
// ahead for "Сформировать документ", which an office of the audit's own (no window, its own profile)
// would take over and end. `stopRequested` is asked a few times a second; a stop ends the command as
// SIGTERM does (between two files, CANCELLED.txt left; a command the signal itself ended, before its own
// handling was in place, is stopped too). `progress` is told what the command tells.
AuditOutcome makeAuditFolderApart(const QString& program, const AuditRequest& request,
                                  const std::function<bool()>& stopRequested,
                                  const AuditProgress& progress = {});

// orlix-kalibr beside the running program's executable, where the window's package puts it.
QString commandLineProgram();

// A job's lines as they may be handed out: the GSM connection string's login and password masked as
// the journal masks them; the other lines as they are.
QStringList jobLinesForShowing(QStringList lines);

} // namespace kalibr::operations
