#include "database.h"

#include "records/setting.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kalibr::records {

namespace {

// A stop asked for, or the deadline passed: the steps of a wait are short enough for either to be
// honoured at once.
constexpr std::chrono::milliseconds kWaitStep{100};

QString fromServer(const char* text) {
    return QString::fromUtf8(text).trimmed();
}

// What a connection that failed before any statement was refused for. The server's reason reaches
// libpq as text only (no error code at that stage), in the server's language: the English and the
// Russian forms are both known. Nothing recognised after the server answered is a refusal of its own.
ProblemKind connectionProblemKind(const QString& message, bool serverAnswered, bool protectionRequired) {
    const QString m = message.toLower();
    const auto has = [&m](const char* text) { return m.contains(QString::fromUtf8(text)); };
    // The server gave no TLS, or a certificate that does not verify, or no channel binding: libpq
    // stopped before sending the password.
    if (protectionRequired &&
        (has("does not support ssl") || has("не поддерживает ssl") || has("certificate") ||
         has("сертификат") || has("channel binding") || has("привязк")))
        return ProblemKind::Unprotected;
    if ((has("database") || has("база данных")) && (has("does not exist") || has("не существует")))
        return ProblemKind::NoDatabase;
    if (has("password") || has("парол") || has("authentication") || has("подлинност") || has("pg_hba") ||
        ((has("role") || has("роль")) && (has("does not exist") || has("не существует"))))
        return ProblemKind::Authentication;
    if (has("permission denied") || has("нет доступа") || has("нет прав"))
        return ProblemKind::NoRights;
    if (has("starting up") || has("shutting down") || has("too many") || has("запускается") ||
        has("останавливается") || has("слишком много"))
        return ProblemKind::Unreachable;
    return serverAnswered ? ProblemKind::Refused : ProblemKind::Unreachable;
}

ProblemKind statementProblemKind(const QByteArray& sqlState) {
    if (sqlState == "28P01" || sqlState == "28000")
        return ProblemKind::Authentication;
    if (sqlState == "3D000")
        return ProblemKind::NoDatabase;
    if (sqlState == "42501")
        return ProblemKind::NoRights;
    if (sqlState == "42P01" || sqlState == "3F000")
        return ProblemKind::NoSchema;
    if (sqlState == "KR001") // raised by the records' table itself (kalibr-records.sql)
        return ProblemKind::StationIdTaken;
    if (sqlState.startsWith("08") || sqlState.startsWith("53") || sqlState.startsWith("57P") ||
        sqlState == "57014" || sqlState.isEmpty())
        return ProblemKind::Unreachable;
    return ProblemKind::Refused;
}

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load();
}

// The server names looked up at once, each on a thread of its own, for as long as the connection may
// take. libpq's own lookup could not be ended: a resolver that does not answer held it, and whoever
// waited for it, for as long as the resolver's configuration says. A lookup still under way at the
// deadline is left to end on its own: its thread holds the lookups by a shared pointer and touches
// nothing else, so its late answer is dropped.
class Lookups {
public:
    struct Answer {
        bool done = false;
        int error = 0;                      // getaddrinfo's, 0 when it found addresses
        std::vector<std::string> addresses; // numeric, in the order the resolver gave them
    };

    static std::shared_ptr<Lookups> start(const std::vector<QByteArray>& names) {
        auto lookups = std::shared_ptr<Lookups>(new Lookups(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            try {
                std::thread([lookups, i, name = std::string(names[i].constData())] {
                    lookups->answer(i, lookUp(name));
                }).detach();
            } catch (const std::system_error&) {
                lookups->answer(i, Answer{true, EAI_SYSTEM, {}});
            }
        }
        return lookups;
    }

    // Waits until every name is answered, the deadline passes or the stop is asked for; the answers so
    // far, a name not answered yet with done false.
    std::vector<Answer> wait(Clock::time_point deadline, const std::atomic<bool>* stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto allDone = [this] {
            return std::all_of(answers_.begin(), answers_.end(), [](const Answer& a) { return a.done; });
        };
        while (!allDone() && !stopped(stop) && Clock::now() < deadline)
            changed_.wait_until(lock, std::min(deadline, Clock::now() + kWaitStep));
        return answers_;
    }

private:
    explicit Lookups(std::size_t count) : answers_(count) {}

    static Answer lookUp(const std::string& name) {
        // As libpq asks: any address family, for a stream socket.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        Answer answer{true, ::getaddrinfo(name.c_str(), nullptr, &hints, &found), {}};
        for (const addrinfo* a = found; a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
                    0 &&
                std::find(answer.addresses.begin(), answer.addresses.end(), text) == answer.addresses.end())
                answer.addresses.push_back(text);
        }
        if (found)
            ::freeaddrinfo(found);
        if (answer.error == 0 && answer.addresses.empty())
            answer.error = EAI_NONAME;
        return answer;
    }

    void answer(std::size_t i, Answer a) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            answers_[i] = std::move(a);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

// The servers of a setting with every name looked up: host, hostaddr and port as libpq takes them,
// one entry an address, each with the name it was found for (the certificate is checked against the
// name, and ~/.pgpass is read by it). Empty lists when there was nothing to look up.
struct Servers {
    QByteArray hosts, addresses, ports;
    std::optional<Problem> problem;
};

Servers lookUpServers(const EffectiveSetting& setting, Clock::time_point deadline,
                      const std::atomic<bool>* stop) {
    const auto listed = [](const QByteArray& value) {
        return value.isEmpty() ? QList<QByteArray>{} : value.split(',');
    };
    const QList<QByteArray> hosts = listed(setting.values.value("host"));
    const QList<QByteArray> givenAddresses = listed(setting.values.value("hostaddr"));
    const QList<QByteArray> ports = listed(setting.values.value("port"));
    std::vector<QByteArray> names;
    std::vector<int> lookupOf(std::size_t(hosts.size()), -1);
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QByteArray& host = hosts[i];
        if (host.isEmpty() || host.startsWith('/') || host.startsWith('@') ||
            !givenAddresses.value(i).isEmpty())
            continue;
        lookupOf[std::size_t(i)] = int(names.size());
        names.push_back(host);
    }
    Servers servers;
    if (names.empty())
        return servers;
    const std::vector<Lookups::Answer> answers = Lookups::start(names)->wait(deadline, stop);
    QList<QByteArray> outHosts, outAddresses, outPorts;
    bool away = false;
    QStringList why;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QByteArray port = ports.size() == 1 ? ports[0] : ports.value(i);
        const int lookup = lookupOf[std::size_t(i)];
        if (lookup < 0) {
            outHosts << hosts[i];
            outAddresses << givenAddresses.value(i);
            outPorts << port;
            continue;
        }
        const Lookups::Answer& answer = answers[std::size_t(lookup)];
        const QString name = QString::fromUtf8(hosts[i]);
        if (!answer.done) {
            away = true;
            why << (stopped(stop)
                        ? QStringLiteral("остановлено")
                        : QStringLiteral("служба имён (DNS) не ответила, где сервер «%1»").arg(name));
            continue;
        }
        if (answer.error != 0) {
            // A name that surely does not exist is the setting's fault; any other failure (no answer,
            // a server failure, no network) is the name service away for now.
            const bool none = answer.error == EAI_NONAME
#ifdef EAI_NODATA
                              || answer.error == EAI_NODATA
#endif
                ;
            away = away || !none;
            why << (none ? QStringLiteral("имя сервера «%1» не найдено").arg(name)
                         : QStringLiteral("имя сервера «%1» не найдено сейчас: %2")
                               .arg(name, QString::fromLocal8Bit(::gai_strerror(answer.error))));
            continue;
        }
        for (const std::string& address : answer.addresses) {
            outHosts << hosts[i];
            outAddresses << QByteArray(address.c_str());
            outPorts << port;
        }
    }
    if (outHosts.isEmpty()) {
        servers.problem = Problem{away ? ProblemKind::Unreachable : ProblemKind::BadSetting,
                                  why.join(QStringLiteral("; "))};
        return servers;
    }
    servers.hosts = outHosts.join(',');
    servers.addresses = outAddresses.join(',');
    if (!ports.isEmpty())
        servers.ports = outPorts.join(',');
    return servers;
}

} // namespace

bool Problem::needsTheWorkshop() const {
    return kind != ProblemKind::Unreachable && kind != ProblemKind::Refused;
}

QString Problem::text() const {
    QString why;
    switch (kind) {
    case ProblemKind::Unreachable:
        why = QStringLiteral("сервер базы данных не отвечает");
        break;
    case ProblemKind::Authentication:
        why = QStringLiteral("сервер не принял вход (неверный пароль или имя пользователя)");
        break;
    case ProblemKind::NoDatabase:
        why = QStringLiteral("на сервере нет такой базы данных");
        break;
    case ProblemKind::NoRights:
        why = QStringLiteral("у пользователя базы данных нет прав на записи (нужна роль kalibr_station)");
        break;
    case ProblemKind::NoSchema:
        why = QStringLiteral(
            "в базе данных нет таблицы записей (её создаёт команда orlix-kalibr records init)");
        break;
    case ProblemKind::StationIdTaken:
        why = QStringLiteral(
            "код этой станции (id в station.conf) в базе данных уже принадлежит другой станции — так "
            "бывает, когда диск скопирован с другой станции. Удалите строку id из station.conf этой "
            "станции, и она получит свой код; если станции дали новую роль, код передаёт ей "
            "администратор базы данных");
        break;
    case ProblemKind::BadSetting:
        why = QStringLiteral("настройка общего журнала неверна");
        break;
    case ProblemKind::Unprotected:
        why = QStringLiteral(
            "сервер не дал защищённого соединения (TLS с сертификатом, который проверяет файл "
            "~/.postgresql/root.crt или sslrootcert=, и вход SCRAM с привязкой к каналу), и пароль ему не "
            "отправлен");
        break;
    case ProblemKind::Refused:
        why = QStringLiteral("сервер базы данных отказал");
        break;
    case ProblemKind::RowsSetAside:
        return detail; // the whole sentence, naming the rows
    }
    return QStringLiteral("Общий журнал недоступен: %1. Записи остаются в журнале этой станции и будут "
                          "отправлены позже.")
        .arg(why);
}

Connection::~Connection() {
    if (conn_)
        PQfinish(conn_);
}

Connection::Connection(Connection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), problem_(std::move(other.problem_)),
      encrypted_(other.encrypted_), serverVerified_(other.serverVerified_), localSocket_(other.localSocket_) {
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (conn_)
            PQfinish(conn_);
        conn_ = std::exchange(other.conn_, nullptr);
        problem_ = std::move(other.problem_);
        encrypted_ = other.encrypted_;
        serverVerified_ = other.serverVerified_;
        localSocket_ = other.localSocket_;
    }
    return *this;
}

void Connection::fail(ProblemKind kind, const QString& detail) {
    if (!problem_)
        problem_ = Problem{kind, detail};
}

bool Connection::waitFor(bool forWriting, Clock::time_point deadline, const std::atomic<bool>* stop) {
    const int fd = PQsocket(conn_);
    if (fd < 0)
        return false;
    for (;;) {
        if (stopped(stop))
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, short(forWriting ? (POLLOUT | POLLIN) : POLLIN), 0};
        const int ready = ::poll(&watched, 1, int(std::min(left, kWaitStep).count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

Connection Connection::open(const QString& setting, Clock::time_point deadline,
                            const std::atomic<bool>* stop) {
    Connection c;
    const auto effective = effectiveSetting(setting);
    if (!effective) {
        c.fail(ProblemKind::BadSetting, effective.error());
        return c;
    }
    const auto named = [&effective](const char* keyword) { return effective->named.contains(keyword); };
    // The connection's own bound, the lookup included: the setting's connect_timeout when it names one
    // (libpq takes no less than 2 s), else ours.
    std::chrono::seconds limit = kConnectLimit;
    if (named("connect_timeout"))
        limit = std::chrono::seconds(std::max(2, effective->values.value("connect_timeout").toInt()));
    deadline = std::min(deadline, Clock::now() + limit);
    c.localSocket_ = effective->localSocket();

    // Ours first: the setting, expanded after them, overrides any of them it names itself; the servers
    // looked up come last, in place of the setting's names.
    const QByteArray connectTimeout = QByteArray::number(qint64(limit.count()));
    const QByteArray expanded = setting.toUtf8();
    std::vector<const char*> keywords = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                         "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                         "application_name"};
    std::vector<const char*> values = {connectTimeout.constData(), "1", "5", "2", "3", "10000",
                                       "velmor-orlix-kalibr"};
    const bool workshopsMode = named("sslmode");
    if (!c.localSocket_ && !workshopsMode) {
        keywords.push_back("sslmode");
        values.push_back("verify-full");
        if (!named("channel_binding")) {
            keywords.push_back("channel_binding");
            values.push_back("require");
        }
    }
    const QByteArray mode = workshopsMode ? effective->values.value("sslmode") : QByteArray("verify-full");
    const bool protectionRequired =
        !c.localSocket_ && (mode == "require" || mode == "verify-ca" || mode == "verify-full");
    keywords.push_back("dbname");
    values.push_back(expanded.constData());
    const Servers servers = lookUpServers(*effective, deadline, stop);
    if (servers.problem) {
        c.fail(servers.problem->kind, servers.problem->detail);
        return c;
    }
    if (!servers.hosts.isEmpty()) {
        keywords.insert(keywords.end(), {"host", "hostaddr"});
        values.insert(values.end(), {servers.hosts.constData(), servers.addresses.constData()});
        if (!servers.ports.isEmpty()) {
            keywords.push_back("port");
            values.push_back(servers.ports.constData());
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    c.conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!c.conn_) {
        c.fail(ProblemKind::Refused, QStringLiteral("libpq: out of memory"));
        return c;
    }
    // The server's notices ("already exists, skipping") are no news for the technician.
    PQsetNoticeProcessor(
        c.conn_, [](void*, const char*) {}, nullptr);
    if (PQstatus(c.conn_) == CONNECTION_BAD) {
        c.fail(ProblemKind::BadSetting, fromServer(PQerrorMessage(c.conn_)));
        return c;
    }
    bool serverAnswered = false;
    for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING;;) {
        if (polling == PGRES_POLLING_OK)
            break;
        if (polling == PGRES_POLLING_FAILED) {
            const QString message = fromServer(PQerrorMessage(c.conn_));
            c.fail(connectionProblemKind(message, serverAnswered, protectionRequired), message);
            return c;
        }
        if (!c.waitFor(polling == PGRES_POLLING_WRITING, deadline, stop)) {
            c.fail(ProblemKind::Unreachable, stopped(stop) ? QStringLiteral("остановлено")
                                                           : QStringLiteral("нет ответа на подключение"));
            return c;
        }
        polling = PQconnectPoll(c.conn_);
        const ConnStatusType status = PQstatus(c.conn_);
        if (status == CONNECTION_AWAITING_RESPONSE || status == CONNECTION_AUTH_OK ||
            status == CONNECTION_SETENV || status == CONNECTION_CHECK_WRITABLE)
            serverAnswered = true;
    }
    c.encrypted_ = PQsslInUse(c.conn_) == 1;
    c.serverVerified_ = c.encrypted_ && mode == "verify-full";
    // From here on a send never blocks: a full socket buffer is waited for with the deadline too.
    PQsetnonblocking(c.conn_, 1);
    // The server ends a statement or an idle open transaction of ours by itself as well, so that a
    // station that vanished holds no lock there for long. No name of ours is looked up where another
    // role could have put something of the same name first: pg_catalog alone, and this session's
    // temporary schema last; every statement names the records' schema itself.
    c.runScript("SET statement_timeout = '10s'; SET idle_in_transaction_session_timeout = '30s'; "
                "SET search_path = pg_catalog, pg_temp",
                deadline, stop);
    return c;
}

std::optional<Rows> Connection::collect(Clock::time_point deadline, const std::atomic<bool>* stop) {
    // Everything written first; a server that takes nothing is waited for with the deadline.
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            fail(ProblemKind::Unreachable, fromServer(PQerrorMessage(conn_)));
            return std::nullopt;
        }
        if (!waitFor(true, deadline, stop) || !PQconsumeInput(conn_)) {
            fail(ProblemKind::Unreachable, QStringLiteral("сервер не принимает запрос"));
            return std::nullopt;
        }
    }
    Rows rows;
    std::optional<Problem> statementProblem;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!waitFor(false, deadline, stop)) {
                fail(ProblemKind::Unreachable,
                     stopped(stop) ? QStringLiteral("остановлено") : QStringLiteral("нет ответа на запрос"));
                return std::nullopt;
            }
            if (!PQconsumeInput(conn_)) {
                fail(ProblemKind::Unreachable, fromServer(PQerrorMessage(conn_)));
                return std::nullopt;
            }
        }
        PGresult* result = PQgetResult(conn_);
        if (!result)
            break;
        switch (PQresultStatus(result)) {
        case PGRES_TUPLES_OK:
            for (int r = 0; r < PQntuples(result); ++r) {
                QStringList row;
                for (int f = 0; f < PQnfields(result); ++f)
                    row << (PQgetisnull(result, r, f)
                                ? QString()
                                : QString::fromUtf8(PQgetvalue(result, r, f), PQgetlength(result, r, f)));
                rows.rows.push_back(row);
            }
            rows.commandTag = QString::fromLatin1(PQcmdStatus(result));
            break;
        case PGRES_COMMAND_OK:
            rows.commandTag = QString::fromLatin1(PQcmdStatus(result));
            break;
        default:
            if (!statementProblem) {
                const QByteArray state(PQresultErrorField(result, PG_DIAG_SQLSTATE));
                ProblemKind kind = statementProblemKind(state);
                if (state.isEmpty() && PQstatus(conn_) != CONNECTION_BAD)
                    kind = ProblemKind::Refused;
                statementProblem = Problem{kind, fromServer(PQresultErrorMessage(result)), state};
            }
            break;
        }
        PQclear(result);
    }
    if (!statementProblem && PQstatus(conn_) == CONNECTION_BAD)
        statementProblem = Problem{ProblemKind::Unreachable, fromServer(PQerrorMessage(conn_))};
    if (statementProblem) {
        if (!problem_)
            problem_ = statementProblem; // with the server's code
        return std::nullopt;
    }
    return rows;
}

std::optional<Rows> Connection::run(const QByteArray& sql, const std::vector<QByteArray>& parameters,
                                    Clock::time_point deadline, const std::atomic<bool>* stop) {
    if (!ok())
        return std::nullopt;
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const QByteArray& p : parameters)
        values.push_back(p.isNull() ? nullptr : p.constData());
    if (!PQsendQueryParams(conn_, sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0)) {
        fail(PQstatus(conn_) == CONNECTION_BAD ? ProblemKind::Unreachable : ProblemKind::Refused,
             fromServer(PQerrorMessage(conn_)));
        return std::nullopt;
    }
    return collect(deadline, stop);
}

std::optional<Rows> Connection::runScript(const QByteArray& sql, Clock::time_point deadline,
                                          const std::atomic<bool>* stop) {
    if (!ok())
        return std::nullopt;
    if (!PQsendQuery(conn_, sql.constData())) {
        fail(PQstatus(conn_) == CONNECTION_BAD ? ProblemKind::Unreachable : ProblemKind::Refused,
             fromServer(PQerrorMessage(conn_)));
        return std::nullopt;
    }
    return collect(deadline, stop);
}

} // namespace kalibr::records
