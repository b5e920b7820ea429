#pragma once
// What one operation came to, whichever face asked for it: what was sent and what came back, the
// journal's records and the kept job with whether each was kept, what the operation produced, and the
// messages in the order the technician is told them. The window shows the messages as boxes; the
// command line prints them and turns the status into its exit status. Neither decides anything else.

#include "device/frames.h"
#include "device/gsm_block.h"
#include "journal/journalfile.h"
#include "journal/record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kalibr::operations {

enum class Icon { None, Warning, Critical };

// One thing the technician is told.
struct Message {
    QString text;
    QString caption; // empty: the application's title
    Icon icon = Icon::None;
    // The operation's own result, such as "Данные успешно записаны" after a write the tachograph took:
    // the command line prints it on standard output, every other message on standard error.
    bool result = false;

    friend bool operator==(const Message&, const Message&) = default;
};

// What became of the work.
enum class Status {
    Done,         // done as asked
    Refused,      // the checks refused the job: no port was opened
    NoTachograph, // no tachograph found, or its port could not be opened
    DeviceFailed, // the tachograph refused or did not answer, or its identity did not come whole
    OutputFailed, // the file, the office or the printer could not make the output
    NotKept,      // the device work was done, but its record or kept job could not be kept
    Stopped,      // a stop (a signal, the program's end) came before the work was done
};

// A record of the journal and whether it was appended.
struct KeptRecord {
    journal::Record record;
    journal::AppendResult appended = journal::AppendResult::kept();
};

// The job kept in jobs/ after a write the tachograph took: its file, or why there is none.
struct KeptJob {
    QString path;
    QString problem; // the warning the technician is shown: "Задание не сохранено в папке заданий: …"
    bool kept() const { return problem.isEmpty(); }
};

struct Outcome {
    Status status = Status::Done;
    int stopSignal = 0; // Stopped: the signal that asked for the stop, 0 for the program's own end
    std::vector<Message> messages;

    // The tachograph: the port the operation's exchanges went to (a search's: the one it found) and the
    // device behind it, and the identity read whole in this operation.
    std::optional<int> portIndex;
    QString devicePath;
    std::optional<device::TDeviceIdentity> identity;
    // A search: the port the tachograph answered on, and the SKZI list number its identity gives.
    std::optional<int> foundPort;
    std::optional<QString> skziListNumber;

    // The operation's own exchange: its kind, the request as written (the dry run's as it would be) and
    // the reply.
    device::RequestKind exchangeKind = device::RequestKind::Probe;
    QByteArray sent;
    QByteArray reply;

    // The journal's records of this operation (a search made on the way has its own), and the job kept.
    std::vector<KeptRecord> records;
    std::optional<KeptJob> keptJob;

    // What the operation produced.
    std::optional<device::GsmFields> gsm; // the GSM settings read
    QString file;                         // the sticker or certificate file written
    QString printQueue;                   // the sticker printed: the queue and the scheduler's job
    int printJobId = 0;

    // Whether every record and the kept job, where there are any, were kept.
    bool everythingKept() const;
    // The texts of the messages, in order.
    QStringList texts() const;
    // The request as it may be shown (printed, logged): the GSM login and password masked, as the
    // journal shows them.
    QByteArray sentForShowing() const;
};

} // namespace kalibr::operations
