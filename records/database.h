#pragma once
// One connection to the shared database, through libpq, with every wait bounded: the connection, each
// statement and its answer are waited for on the socket with a deadline of our own, because a server
// that is frozen (or a network that swallows packets) leaves the kernel acknowledging and libpq
// waiting for ever. A wait also ends at once when its stop flag is set. Statements take their values as
// parameters only; no value is ever spliced into SQL text.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

struct pg_conn;

namespace kalibr::records {

using Clock = std::chrono::steady_clock;

// How long one connection attempt and one statement may take before the database counts as not
// answering. A frozen server costs a send at most these; the records stay queued.
inline constexpr std::chrono::seconds kConnectLimit{5};
inline constexpr std::chrono::seconds kStatementLimit{10};

// What kept the database from taking or giving records, by what the workshop has to do about it.
enum class ProblemKind {
    Unreachable,    // no answer (server down, network cut, frozen): retried quietly
    Authentication, // the server refused the login: wrong password, no such role, no pg_hba entry
    NoDatabase,     // the database named does not exist
    NoRights,       // the role may not do what was asked
    NoSchema,       // the records' table is not there: `orlix-kalibr records init` has not been run
    BadSetting,     // the connection text is not one libpq takes
    Refused,        // any other error of the server
    RowsSetAside,   // journal rows that cannot be sent were set aside (the detail names them)
};

struct Problem {
    ProblemKind kind = ProblemKind::Refused;
    QString detail;        // the server's or libpq's own words, for the status and the log
    QByteArray sqlState{}; // the server's code for a statement it refused, empty otherwise

    // Whether the workshop must change something (login, database, rights) before records go through:
    // such a problem is shown once; a server that is merely away is not.
    bool needsTheWorkshop() const;
    // The sentence for the technician, in Russian: "Общий журнал недоступен: …".
    QString text() const;
};

// A statement's rows, each a list of texts; a NULL reads as a null QString.
struct Rows {
    std::vector<QStringList> rows;
    QString commandTag; // "INSERT 0 20", "COMMIT"…
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects as `setting` says (a libpq connection string, a URI or "service=NAME"), the password
    // coming from ~/.pgpass, the service file or the environment as libpq finds it. Keepalives and a TCP
    // user timeout are set unless the setting sets them itself.
    static Connection open(const QString& setting, Clock::time_point deadline,
                           const std::atomic<bool>* stop = nullptr);

    bool ok() const { return conn_ != nullptr && !problem_; }
    const std::optional<Problem>& problem() const { return problem_; }

    // Runs one statement with text parameters (a null QByteArray is SQL NULL). A problem makes the
    // connection unusable: the caller drops it and connects anew next time.
    std::optional<Rows> run(const QByteArray& sql, const std::vector<QByteArray>& parameters,
                            Clock::time_point deadline, const std::atomic<bool>* stop = nullptr);
    // Runs statements without parameters, one after the other, as one text (the schema's SQL).
    std::optional<Rows> runScript(const QByteArray& sql, Clock::time_point deadline,
                                  const std::atomic<bool>* stop = nullptr);

private:
    bool waitFor(bool forWriting, Clock::time_point deadline, const std::atomic<bool>* stop);
    std::optional<Rows> collect(Clock::time_point deadline, const std::atomic<bool>* stop);
    void fail(ProblemKind kind, const QString& detail);

    pg_conn* conn_ = nullptr;
    std::optional<Problem> problem_;
};

} // namespace kalibr::records
