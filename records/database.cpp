#include "database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <utility>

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
ProblemKind connectionProblemKind(const QString& message, bool serverAnswered) {
    const QString m = message.toLower();
    const auto has = [&m](const char* text) { return m.contains(QString::fromUtf8(text)); };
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
    if (sqlState.startsWith("08") || sqlState.startsWith("53") || sqlState.startsWith("57P") ||
        sqlState == "57014" || sqlState.isEmpty())
        return ProblemKind::Unreachable;
    return ProblemKind::Refused;
}

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load();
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
    case ProblemKind::BadSetting:
        why = QStringLiteral("строка подключения к базе данных неверна");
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
    : conn_(std::exchange(other.conn_, nullptr)), problem_(std::move(other.problem_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (conn_)
            PQfinish(conn_);
        conn_ = std::exchange(other.conn_, nullptr);
        problem_ = std::move(other.problem_);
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
    // Ours first: the setting, expanded last, overrides any of them it names itself.
    const QByteArray connectTimeout = QByteArray::number(qint64(kConnectLimit.count()));
    const QByteArray expanded = setting.toUtf8();
    const char* keywords[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name",    "dbname",           nullptr};
    const char* values[] = {connectTimeout.constData(), "1",    "5", "2", "3", "10000", "velmor-orlix-kalibr",
                            expanded.constData(),       nullptr};
    c.conn_ = PQconnectStartParams(keywords, values, 1);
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
            c.fail(connectionProblemKind(message, serverAnswered), message);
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
    // From here on a send never blocks: a full socket buffer is waited for with the deadline too.
    PQsetnonblocking(c.conn_, 1);
    // The server ends a statement or an idle open transaction of ours by itself as well, so that a
    // station that vanished holds no lock there for long.
    c.runScript("SET statement_timeout = '10s'; SET idle_in_transaction_session_timeout = '30s'", deadline,
                stop);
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
