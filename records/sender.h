#pragma once
// Sending the queued records (records/queue.h) to the shared database: in one pass, as a command does
// before it exits or `orlix-kalibr records sync` does for a timer, or in the background, as the window
// does, on a thread and a connection of its own. The window never waits for the network; a pass waits
// for nothing longer than its deadline and the bounds of records/database.h.

#include "platform/programfolder.h"
#include "records/database.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kalibr::records {

// Where a station keeps its journal and its settings.
struct Place {
    QString programFolder = platform::programFolder();
    QString configFolder = platform::configFolder();
};

// How many records go in one transaction: far below the protocol's 65535 parameters a statement.
inline constexpr int kBatchSize = 1000;

// A journal row that cannot be sent, set aside: where it is and why.
struct SetAsideRow {
    QString file; // the journal file's name, without the folder
    int line = 0; // the line its row starts on, counted from 1 as the torn-row warning counts
    QString reason;
};

// "Общий журнал: запись журнала «journal.csv», строка 5, не отправлена и отложена: …"
QString setAsideWarning(const SetAsideRow& row);

// What one pass did.
struct PassResult {
    bool databaseNamed = false; // false: the station keeps its own journal only, nothing was tried
    bool queueBusy = false;     // another program was sending from this journal until the deadline
    int sent = 0;               // records the database took in this pass (also those it had already)
    int pending = 0;            // records still queued after it
    std::optional<Problem> problem;
    // Rows that cannot be sent: how many are set aside after the pass, and those it set aside first,
    // to be named once.
    int setAside = 0;
    std::vector<SetAsideRow> newlySetAside;
};

// Sends every queued record, oldest first, in transactions of kBatchSize, each record once by its id
// (a record the database has is left as it is there). The mark moves after each transaction the
// database confirmed; a problem stops the pass and is kept in the mark as the last error. A row that
// cannot be sent does not stop it: one that fails the station's check (records/queue.h), or that the
// server refuses for what it holds (SQLSTATE class 22 or 23, found by halving the batch), is set aside
// and named once; the rows set aside are tried again each pass and go once they are mended. A server
// that is away or refuses the station as a whole sets nothing aside.
PassResult sendQueued(const Place& place, Clock::time_point deadline,
                      const std::atomic<bool>* stop = nullptr);

// What the status says: the database (its password masked), the records queued, the last send and the
// last error.
struct Status {
    QString database; // shown form, empty when none is named
    int pending = 0;
    QDateTime lastSent;
    QString lastError;
    QString readError; // the journal or the settings could not be read

    // The journal rows that cannot be sent, apart from the pending ones.
    std::vector<SetAsideRow> setAside;
};
Status status(const Place& place = {});

// Whether any of these records is still queued or set aside (also when the journal or the mark cannot be
// read).
bool anyQueued(const QStringList& recordIds, const Place& place = {});

// The background sender of a running program: a pass at start, after each poke() (a new record), and
// every `period`. A problem the workshop has to fix (a wrong password, no database, no rights, no
// table) is handed to the problem handler once, on the sender's thread, until a pass succeeds again;
// a server that is merely away is not reported.
//
// Ending it never waits for the network: a sender in a pass (which may be inside a name lookup, where
// no bound of ours reaches) is asked to stop and left to end on its own thread, which owns all it
// touches (its place, its connection, its counts); it calls the problem handler no more once ended,
// and another sender may start at once (the queue's lock keeps two passes from sending together).
class Sender {
public:
    explicit Sender(Place place = {}, std::chrono::milliseconds period = std::chrono::minutes(1));
    ~Sender(); // as end(): never waits for a pass under way

    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void setProblemHandler(std::function<void(const Problem&)> handler);
    void start();
    // A record was appended: send it (returns at once). The number of the pass that sends it: one
    // that starts after this call.
    int poke();
    // Waits until that pass has ended, or the deadline; whether it has.
    bool waitForPass(int pass, Clock::time_point deadline) const;
    // Stops the sender; the problem handler is not called after this returns. With no pass under way
    // its thread ends at once and is waited for, so that nothing of it (a connection, the TLS library's
    // per-thread state) outlives the call, and true is returned. With a pass under way, the pass stops
    // at its next bound and its thread ends on its own, holding what it uses, and false is returned.
    bool end();

    // For the tests and the benchmarks: the passes completed so far, and a wait for the pass after one.
    int passesDone() const;
    bool waitForPasses(int count, std::chrono::milliseconds limit) const;
    PassResult lastPass() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_; // shared with the thread, which may outlive this object
    std::thread thread_;
};

} // namespace kalibr::records
