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
#include <utility>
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
    StationIdTaken, // the server holds this station's id for another login role (a disk copied from
                    // another station): no record of this station goes until it has an id of its own
    BadSetting,     // the setting is not one libpq takes, or its file was refused, or its name is none
    Unprotected,    // no TLS with a verified server certificate, or no channel binding: no password sent
    Refused,        // any other error of the server
    RowsSetAside,   // journal rows that cannot be sent were set aside (the detail names them)
};

struct Problem {
    Problem() = default;
    Problem(ProblemKind what, QString words, QByteArray state = {})
        : kind(what), detail(std::move(words)), sqlState(std::move(state)) {}

    ProblemKind kind = ProblemKind::Refused;
    QString detail;      // the server's or libpq's own words, for the status and the log
    QByteArray sqlState; // the server's error code when a statement was refused, else empty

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
    // user timeout are set unless the setting sets them itself. Over TCP the server must give TLS with
    // its certificate verified for its name (sslmode=verify-full, the workshop's certificate authority
    // in ~/.postgresql/root.crt or the setting's sslrootcert) and authenticate with channel binding
    // (SCRAM): a server that cannot is never sent the password (ProblemKind::Unprotected). A setting
    // that names an sslmode (or a channel_binding) of its own has its way. A Unix socket needs neither.
    // The server's name is looked up by the program itself, so that the lookup too ends by the
    // deadline; libpq gets the addresses with the name, against which it checks the certificate. The
    // whole is bounded by kConnectLimit, or by the setting's own connect_timeout, and by `deadline`.
    static Connection open(const QString& setting, Clock::time_point deadline,
                           const std::atomic<bool>* stop = nullptr);

    bool ok() const { return conn_ != nullptr && !problem_; }
    // For a connection made: whether it is encrypted (TLS), whether the server's certificate was
    // verified, its name included, and whether it is a Unix socket, which never leaves the computer.
    bool encrypted() const { return encrypted_; }
    bool serverVerified() const { return serverVerified_; }
    bool localSocket() const { return localSocket_; }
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
    bool encrypted_ = false;
    bool serverVerified_ = false;
    bool localSocket_ = false;
};

} // namespace kalibr::records
