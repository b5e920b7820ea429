// records connect CONNINFO | station NAME | status | sync | init CONNINFO: the shared records of the
// workshop's stations in a PostgreSQL database.
#include "cli/commands.h"

#include "journal/record.h"
#include "journal/station.h"
#include "records/database.h"
#include "records/schema.h"
#include "records/sender.h"
#include "records/setting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace kalibr::cli {

namespace {

// How long `sync` may take; each statement and connection has its own, shorter bound.
constexpr auto kCommandLimit = std::chrono::minutes(2);
// How long `init` may take: an index built over years of records takes minutes, and its statements
// have no bound of their own; a lock held by someone else is waited for 30 s at most.
constexpr auto kInitLimit = std::chrono::hours(1);

// Takes one subcommand word and, for three of them, its value. run checks the count, then hands
// each subcommand to its own static method, which writes through Output and returns the exit
// status.
class RecordsCommand : public Command {
public:
    RecordsCommand() {
        name = QStringLiteral("records");
        positionalSyntax = QStringLiteral("connect CONNINFO | station NAME | status | sync | init CONNINFO");
        positionalCount = 1;
        // The parser accepts more words after the first. run itself refuses a third and checks
        // that the value is there exactly when the subcommand takes one.
        morePositional = true; // the value of connect, station and init
        description =
            QStringLiteral("The shared records of the workshop's stations in a PostgreSQL database.");
        details = QStringLiteral(
            "  connect CONNINFO  names the database (a libpq connection string, URI or service name; \"\"\n"
            "                    for none) and checks that it takes records. The password is never\n"
            "                    written: it comes from ~/.pgpass, the service file or PGPASSWORD.\n"
            "  station NAME      names this station in the records (\"\" for the host name).\n"
            "  status            the database, the records queued, the rows set aside (each by file and\n"
            "                    line, with the reason), the last send and the last error; and, from a\n"
            "                    connection made for it, whether that is encrypted and the server verified.\n"
            "  sync              sends the queued records now (for a timer); 0 when none is left queued.\n"
            "                    A row that cannot be sent is set aside and named once; the others go.\n"
            "  init CONNINFO     makes or updates the schema kalibr and the role kalibr_station, as an\n"
            "                    administrator (the same SQL as the shipped kalibr-records.sql); waits\n"
            "                    at most 30 s for another init to end. No password= in CONNINFO: use\n"
            "                    ~/.pgpass or PGPASSWORD.\n"
            "Over TCP the server must give TLS with its certificate verified for its name\n"
            "(sslmode=verify-full; the workshop's CA in ~/.postgresql/root.crt or sslrootcert=) and\n"
            "SCRAM with channel binding; a setting naming its own sslmode is said to leave what it leaves\n"
            "unprotected. A Unix socket needs neither.\n"
            "Every record is journalled in journal.csv first; a command that journals a record waits at "
            "most\n"
            "5 s for it to be sent, then leaves it queued and says so.\n"
            "JSON keys: database, pending, set_aside (a list of file, line, reason), last_sent, last_error\n"
            "(status, sync); encrypted, server_verified, local_socket, unprotected, connection_error\n"
            "(status, connect); station, station_id (station).");
    }

protected:
    // No options: everything comes from the positional words.
    void addOptions(QCommandLineParser&) override {}

    int run(const QCommandLineParser&, const QStringList& positional, Output& out) override {
        // Rejects a third word before the subcommand is looked at, e.g. "records connect a b"
        // names "b".
        if (positional.size() > 2)
            return usageError(QStringLiteral("records: unexpected argument \"%1\"").arg(positional[2]));
        const QString what = positional[0];
        const bool takesValue = what == QLatin1String("connect") || what == QLatin1String("station") ||
                                what == QLatin1String("init");
        // A value must be present exactly when the word takes one. "records connect" is missing
        // its value, and "records sync x" takes none. An unknown word with a value, "records foo
        // bar", is refused here as taking no value and never reaches the last line.
        if (takesValue != (positional.size() == 2))
            return usageError(takesValue ? QStringLiteral("records %1: missing its value").arg(what)
                                         : QStringLiteral("records %1 takes no value").arg(what));
        if (what == QLatin1String("connect"))
            return connect(positional[1], out);
        if (what == QLatin1String("station"))
            return station(positional[1], out);
        if (what == QLatin1String("status")) {
            // The exit status is the one showStatus returns. showProtection adds its lines and
            // keys but never changes it, even when it could make no connection.
            const int shown = showStatus(records::status(), out);
            showProtection(out);
            return shown;
        }
        if (what == QLatin1String("sync"))
            return sync(out);
        if (what == QLatin1String("init"))
            return init(positional[1], out);
        // Reached only by an unknown word given alone, e.g. "records foo".
        return usageError(QStringLiteral("records: no subcommand \"%1\"").arg(what));
    }

private:
    static int showStatus(const records::Status& s, Output& out) {
        // A read error is told first and makes the status OutputFailed, yet every field below is
        // still shown.
        if (!s.readError.isEmpty())
            out.message(s.readError);
        // Empty fields become JSON null and a word in parentheses in the text: "(none)", or
        // "(never)" for last_sent.
        out.result(
            QStringLiteral("database"), s.database.isEmpty() ? QJsonValue() : QJsonValue(s.database),
            QStringLiteral("database: %1").arg(s.database.isEmpty() ? QStringLiteral("(none)") : s.database));
        out.result(QStringLiteral("pending"), s.pending, QStringLiteral("pending: %1").arg(s.pending));
        showSetAside(s.setAside, out);
        // An invalid time counts as never sent, and the empty string then selects null and
        // "(never)".
        const QString sent = s.lastSent.isValid() ? journal::timestamp(s.lastSent) : QString();
        out.result(QStringLiteral("last_sent"), sent.isEmpty() ? QJsonValue() : QJsonValue(sent),
                   QStringLiteral("last_sent: %1").arg(sent.isEmpty() ? QStringLiteral("(never)") : sent));
        out.result(QStringLiteral("last_error"),
                   s.lastError.isEmpty() ? QJsonValue() : QJsonValue(s.lastError),
                   QStringLiteral("last_error: %1")
                       .arg(s.lastError.isEmpty() ? QStringLiteral("(none)") : s.lastError));
        return s.readError.isEmpty() ? Done : OutputFailed;
    }

    // How the connection is protected: encrypted, the server verified, or a Unix socket that does not
    // leave the computer; and what the setting leaves unprotected when it names an sslmode of its own.
    // From the connection given, or else from one made now (bounded as every connection is).
    static void showProtection(Output& out, const records::Connection* made = nullptr) {
        const auto setting = records::databaseSetting();
        // With no setting, or an empty one, nothing is shown: no protection keys are set at all.
        if (!setting || setting->isEmpty())
            return;
        // own lives until the function returns. made points either to the caller's connection or
        // to this one, so connect's check connection is reused rather than opened twice.
        records::Connection own;
        if (!made) {
            own = records::Connection::open(records::connectionString(*setting),
                                            records::Clock::now() + records::kConnectLimit);
            made = &own;
        }
        const auto yesNo = [](bool yes) { return yes ? QStringLiteral("yes") : QStringLiteral("no"); };
        // A failed connection leaves encrypted and server_verified null and sets connection_error
        // to the problem text with its detail in parentheses. The error is an empty string when no
        // problem was reported. local_socket is then left out of the JSON.
        if (!made->ok()) {
            const QString why = made->problem() ? made->problem()->text() +
                                                      QStringLiteral(" (%1)").arg(made->problem()->detail)
                                                : QString();
            out.result(QStringLiteral("encrypted"), QJsonValue(),
                       QStringLiteral("encrypted: unknown (no connection)"));
            out.result(QStringLiteral("server_verified"), QJsonValue(),
                       QStringLiteral("server_verified: unknown (no connection)"));
            out.result(QStringLiteral("connection_error"), why,
                       QStringLiteral("connection_error: %1").arg(why));
        } else {
            out.result(QStringLiteral("encrypted"), made->encrypted(),
                       QStringLiteral("encrypted: %1%2")
                           .arg(yesNo(made->encrypted()),
                                made->localSocket()
                                    ? QStringLiteral(" (Unix socket: it does not leave this computer)")
                                    : QString()));
            out.result(QStringLiteral("server_verified"), made->serverVerified(),
                       QStringLiteral("server_verified: %1%2")
                           .arg(yesNo(made->serverVerified()),
                                made->serverVerified() ? QStringLiteral(" (certificate and host name)")
                                                       : QString()));
            // local_socket goes only to the JSON: the text already says it in the note after
            // encrypted.
            out.set(QStringLiteral("local_socket"), made->localSocket());
        }
        // This is worked out from the setting alone, so it is reported whether or not the
        // connection succeeded, both in the JSON and as a message.
        const QString unprotected = records::unprotectedBySetting(*setting);
        out.set(QStringLiteral("unprotected"),
                unprotected.isEmpty() ? QJsonValue() : QJsonValue(unprotected));
        if (!unprotected.isEmpty())
            out.message(unprotected);
    }

    // The rows that cannot be sent, apart from the pending ones: each by file and line, with the reason.
    static void showSetAside(const std::vector<records::SetAsideRow>& rows, Output& out) {
        // The JSON gets the full list, while the text gets the count and then one indented line
        // per row.
        QJsonArray list;
        for (const records::SetAsideRow& row : rows)
            list.append(QJsonObject{{QStringLiteral("file"), row.file},
                                    {QStringLiteral("line"), row.line},
                                    {QStringLiteral("reason"), row.reason}});
        out.set(QStringLiteral("set_aside"), list);
        out.line(QStringLiteral("set_aside: %1").arg(rows.size()));
        for (const records::SetAsideRow& row : rows)
            out.line(QStringLiteral("  %1, line %2: %3").arg(row.file).arg(row.line).arg(row.reason));
    }

    static int connect(const QString& setting, Output& out) {
        // The setting is stored before anything is checked. A setting that cannot be stored ends
        // with WrongUsage.
        if (auto kept = records::setDatabaseSetting(setting); !kept) {
            out.message(kept.error());
            return WrongUsage;
        }
        // An empty or all-blank setting means no shared database. It is stored, reported as null,
        // and nothing is checked or sent.
        if (setting.trimmed().isEmpty()) {
            out.result(QStringLiteral("database"), QJsonValue(),
                       QStringLiteral("database: (none): this station keeps its own journal only"));
            return Done;
        }
        // Only shownSetting's form is written, to both outputs, never the setting as given.
        out.result(QStringLiteral("database"), records::shownSetting(setting),
                   QStringLiteral("database: %1").arg(records::shownSetting(setting)));
        // The setting is kept whatever the check says; the check tells whether records will go.
        const auto deadline = records::Clock::now() + records::kConnectLimit + records::kStatementLimit;
        const auto id = journal::stationId();
        // The check needs this station's id. Without it the status is OutputFailed, although the
        // setting is already stored.
        if (!id) {
            out.message(id.error());
            return OutputFailed;
        }
        records::Connection connection;
        // On failure, the problem (with its detail) and any unprotected note are told, and the
        // status is OutputFailed. On success, the same connection's protection is shown, and
        // sync's status becomes connect's status.
        if (const auto problem = records::checkTakesRecords(setting, *id, deadline, &connection)) {
            out.message(problem->text() + (problem->detail.isEmpty()
                                               ? QString()
                                               : QStringLiteral(" (%1)").arg(problem->detail)));
            if (const QString unprotected = records::unprotectedBySetting(setting); !unprotected.isEmpty())
                out.message(unprotected);
            return OutputFailed;
        }
        showProtection(out, &connection);
        return sync(out);
    }

    static int station(const QString& name, Output& out) {
        // The name is stored first. Only a failure to store it is a usage error.
        if (auto named = journal::nameStation(name); !named) {
            out.message(named.error());
            return WrongUsage;
        }
        const auto id = journal::stationId();
        // When stationId() fails, station_id is an empty string and the status is still Done.
        out.result(QStringLiteral("station"), journal::stationName(),
                   QStringLiteral("station: %1").arg(journal::stationName()));
        out.result(QStringLiteral("station_id"), id ? *id : QString(),
                   QStringLiteral("station_id: %1").arg(id ? *id : QString()));
        return Done;
    }

    static int sync(Output& out) {
        // Sending is bounded by kCommandLimit, two minutes in all, whatever each connection's own
        // limit is.
        const records::PassResult pass = records::sendQueued({}, records::Clock::now() + kCommandLimit);
        // With no database named, the message is told and the status is showStatus's, which is
        // Done unless the status could not be read.
        if (!pass.databaseNamed) {
            out.message(
                QStringLiteral("Общий журнал не назначен: записи остаются только в журнале этой станции."));
            return showStatus(records::status(), out);
        }
        // A problem is told in preference to the busy queue: when both happen, only the problem is
        // said.
        if (pass.problem)
            out.message(pass.problem->text() + (pass.problem->detail.isEmpty()
                                                    ? QString()
                                                    : QStringLiteral(" (%1)").arg(pass.problem->detail)));
        else if (pass.queueBusy)
            out.message(QStringLiteral("Общий журнал: записи отправляет другая копия программы."));
        // Each row this pass set aside gets its own warning. Rows set aside earlier are only
        // listed by showStatus.
        for (const records::SetAsideRow& row : pass.newlySetAside)
            out.message(records::setAsideWarning(row));
        // sent is reported whether or not the pass succeeded, e.g. 3 sent before an error.
        out.set(QStringLiteral("sent"), pass.sent);
        out.line(QStringLiteral("sent: %1").arg(pass.sent));
        const int status = showStatus(records::status(), out);
        // Done only when the status was read, nothing is left queued and there was no problem.
        // Sending 3 of 4, or finding the queue busy with rows still queued, gives OutputFailed.
        return status == Done && pass.pending == 0 && !pass.problem ? Done : OutputFailed;
    }

    static int init(const QString& setting, Output& out) {
        // The first check, with true, decides a usage error with its own reason. A setting that
        // passes it but fails the plain check is refused with the password message below.
        if (auto checked = records::checkSetting(setting, true); !checked) {
            out.message(checked.error());
            return WrongUsage;
        }
        // A password on the command line is in /proc/*/cmdline for every local user to read.
        if (!records::checkSetting(setting)) {
            out.message(QStringLiteral(
                "Пароль в строке подключения не принимается: аргументы команды видны всем пользователям "
                "этого компьютера (/proc/*/cmdline). Укажите пароль администратора в файле ~/.pgpass или в "
                "переменной окружения PGPASSWORD."));
            return WrongUsage;
        }
        // Only the problem's detail is shown. The hour-long bound covers the whole schema work.
        if (const auto problem = records::initialiseSchema(setting, records::Clock::now() + kInitLimit)) {
            out.message(QStringLiteral("Схема общего журнала не создана: %1").arg(problem->detail));
            return OutputFailed;
        }
        // The schema version is reported with the setting in its shown form.
        out.result(QStringLiteral("schema_version"), records::kSchemaVersion,
                   QStringLiteral("schema_version: %1 (%2)")
                       .arg(records::kSchemaVersion)
                       .arg(records::shownSetting(setting)));
        return Done;
    }
};

} // namespace

// Hands the caller a new, separate command object on each call.
std::unique_ptr<Command> makeRecordsCommand() {
    return std::make_unique<RecordsCommand>();
}

} // namespace kalibr::cli
