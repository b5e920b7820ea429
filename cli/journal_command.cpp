// journal [--vin V] [--vrn R] [--tachograph N] [--since YYYY-MM-DD] [--all-stations]: the workshop
// journal's records, this station's or every station's; journal --verify: whether its chain is whole.
#include "cli/commands.h"
#include "cli/journalkeys.h"

#include "journal/chain.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "platform/stop.h"
#include "records/history.h"
#include "records/setting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <limits>

namespace kalibr::cli {

namespace {

// The option's name and value name are taken as Latin-1 and its description as UTF-8.
QCommandLineOption valueOption(const char* name, const char* description, const char* valueName) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                              QString::fromLatin1(valueName));
}

// One command with two modes. By default it lists records, from this station's journal files or,
// with --all-stations, from the shared database. With --verify it checks the digest chain over
// this station's files instead.
class JournalCommand : public Command {
public:
    // Each filter option takes a value. --all-stations and --verify are bare switches.
    JournalCommand()
        : vin_(valueOption("vin", "Only records of this VIN.", "V")),
          vrn_(valueOption("vrn", "Only records of this VRN.", "R")),
          tachograph_(valueOption("tachograph", "Only records of this tachograph number (its start).", "N")),
          since_(valueOption("since", "Only records of this day and after.", "YYYY-MM-DD")),
          allStations_(QStringLiteral("all-stations"),
                       QStringLiteral("Every station's records, from the shared database.")),
          verify_(QStringLiteral("verify"),
                  QStringLiteral("Checks the chain of digests over every row of this station's journal files "
                                 "instead of listing them; exit 7 names the first row where it breaks.")) {
        // The name, description and details are what the command's help text shows.
        name = QStringLiteral("journal");
        description = QStringLiteral(
            "Lists the journal's records, from journal.csv and its moved files, oldest first.");
        details = QStringLiteral(
            "Numbers match whatever their spaces, case and Cyrillic or Latin look-alike letters:\n"
            "--vrn \"a123bc 77\" finds А123ВС77. With --all-stations the records come from the database\n"
            "named by \"records connect\"; when it cannot be read, this station's journal is listed and\n"
            "a message says why.\n"
            "Text form: the journal's own CSV lines, header first. A row cut short by a crash is left\n"
            "out and named, by file and line, on standard error.\n"
            "JSON keys: records, a list of objects, one a record, with the keys recorded_at, operation,\n"
            "port, device, tachograph_number, vin, vrn and the others the manual page lists; chain_digest\n"
            "is the row's digest in the file (null for a row written before the chain, or from the "
            "database).\n"
            "--verify checks the journal's files oldest first: each row's digest against the row and the\n"
            "digest before it. Whole: exit 0. A row changed, put in or taken out by hand, or a file moved\n"
            "out of its place: the first row where the chain breaks is named by file and line and the exit\n"
            "status is 7. A row cut short by a crash is named as the listing names it, and is no break.\n"
            "JSON keys of --verify: whole, rows_checked, rows_without_digest, first_break (null, or file,\n"
            "line, reason, recorded_at) and torn_rows.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addOption(vin_);
        parser.addOption(vrn_);
        parser.addOption(tachograph_);
        parser.addOption(since_);
        parser.addOption(allStations_);
        parser.addOption(verify_);
    }

    // The positional arguments are ignored. Every path returns Done, a usage error, OutputFailed
    // or, from verify, its own status.
    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        if (parser.isSet(verify_)) {
            // --verify takes no filter. The first filter option set is named in the usage error by
            // its first name, for example "--vin".
            for (const QCommandLineOption* other : {&vin_, &vrn_, &tachograph_, &since_, &allStations_})
                if (parser.isSet(*other))
                    return usageError(QStringLiteral("--verify checks the whole journal of this station: "
                                                     "--%1 does not go with it")
                                          .arg(other->names().constFirst()));
            return verify(out);
        }
        journal::RecordFilter filter;
        filter.vin = parser.value(vin_);
        filter.vrn = parser.value(vrn_);
        filter.tachographNumber = parser.value(tachograph_);
        if (parser.isSet(since_)) {
            // Only an ISO date such as 2024-03-01 is accepted. An unparsable value gives an
            // invalid date and a usage error.
            filter.since = QDate::fromString(parser.value(since_), Qt::ISODate);
            if (!filter.since.isValid())
                return usageError(
                    QStringLiteral("--since %1: the date is YYYY-MM-DD").arg(parser.value(since_)));
        }
        std::vector<journal::ReadRecord> shared;
        bool fromDatabase = false;
        // readAllStations returns false after saying why when the database cannot be used. The
        // listing then falls through to this station's journal.
        if (parser.isSet(allStations_))
            fromDatabase = readAllStations(filter, out, shared);
        std::vector<journal::TornRow> torn;
        // Only the journal-file path fills torn. Database records never produce torn-row warnings.
        const auto records = fromDatabase ? core::Result<std::vector<journal::ReadRecord>>(std::move(shared))
                                          : journal::readJournal(platform::programFolder(), filter, &torn);
        if (!records) {
            out.message(records.error());
            return OutputFailed;
        }
        // A row a crash cut short is named, and the whole records are listed all the same.
        for (const journal::TornRow& row : torn)
            out.message(journal::tornRowWarning(row));
        // The JSON keys are derived once from the header titles. A title journalKey does not know
        // becomes "column_N", where N is the column's position from 1.
        const QStringList columns = journal::columnNames();
        QStringList keys;
        for (qsizetype i = 0; i < columns.size(); ++i)
            keys << journalKey(columns[i], i);
        QJsonArray list;
        // Drops the CSV line's last two characters, because line() adds its own newline. The
        // header is printed first, then one line per record.
        out.line(QString::fromUtf8(journal::csvLine(columns)).chopped(2));
        for (const journal::ReadRecord& record : *records) {
            QJsonObject object;
            for (qsizetype i = 0; i < columns.size(); ++i)
                object.insert(keys[i], record.values.value(i));
            object.insert(QStringLiteral("chain_digest"),
                          record.digest.isEmpty() ? QJsonValue() : QJsonValue(record.digest));
            list.append(object);
            out.line(QString::fromUtf8(journal::csvLine(record.values)).chopped(2));
        }
        // Under --json only this array is output. Under text only the CSV lines above are.
        out.set(QStringLiteral("records"), list);
        return Done;
    }

private:
    // The chain over this station's journal files: 0 whole, 7 broken, 5 a file that cannot be read.
    static int verify(Output& out) {
        // The stop token lets Ctrl+C or another stop signal cut a long check short. The report
        // then has stopped set.
        const journal::ChainReport report =
            journal::verifyJournalChain(platform::programFolder(), platform::programStopToken());
        // Torn rows go to standard error before the outcome, whether the chain is whole, broken or
        // stopped.
        for (const QString& torn : report.tornRows)
            out.message(torn);
        if (report.stopped) {
            const int signal = platform::programStopToken().signal();
            // The exit status is StoppedBySignal plus the signal. A signal of 0 or less counts as
            // SIGINT, so SIGTERM (15) gives the 143 the exit-status help names.
            return StoppedBySignal + (signal > 0 ? signal : SIGINT);
        }
        // A failure, such as a file that cannot be read, means no verdict. It ends with status 5,
        // before any of the verdict keys are set.
        if (!report.failure.isEmpty()) {
            out.message(report.failure);
            return OutputFailed;
        }
        out.set(QStringLiteral("whole"), report.whole);
        out.set(QStringLiteral("rows_checked"), double(report.rowsChecked));
        out.set(QStringLiteral("rows_without_digest"), double(report.rowsWithoutDigest));
        out.set(QStringLiteral("torn_rows"), QJsonArray::fromStringList(report.tornRows));
        // A break is named on standard error and in first_break, and the exit is 7. The counts
        // above are still set.
        if (report.firstBreak) {
            const journal::ChainBreak& at = *report.firstBreak;
            out.set(QStringLiteral("first_break"),
                    QJsonObject{{QStringLiteral("file"), at.file},
                                {QStringLiteral("line"), double(at.line)},
                                {QStringLiteral("reason"), at.reason},
                                {QStringLiteral("recorded_at"), at.recordedAt}});
            out.message(journal::chainBreakText(at));
            return ChainBroken;
        }
        out.set(QStringLiteral("first_break"), QJsonValue());
        // The line is only printed in text mode. Under --json the keys carry the same counts.
        out.line(QStringLiteral("Цепочка журнала цела: проверено строк — %1, строк без хеша, записанных до "
                                "цепочки, — %2.")
                     .arg(report.rowsChecked)
                     .arg(report.rowsWithoutDigest));
        return Done;
    }

    // Every station's records from the database, oldest first; false (and why, said once) when there is
    // none named or it cannot be read: this station's journal is listed then.
    static bool readAllStations(const journal::RecordFilter& filter, Output& out,
                                std::vector<journal::ReadRecord>& records) {
        const auto setting = records::databaseSetting();
        // If the setting cannot be read, its error is the message. If it is read but empty, no
        // database is assigned. Either way the caller lists local records.
        if (!setting || setting->isEmpty()) {
            out.message(setting ? QStringLiteral("Общий журнал не назначен (orlix-kalibr records connect); "
                                                 "показаны записи этой станции.")
                                : setting.error());
            return false;
        }
        // One deadline covers both connecting and the statement, so the wait is bounded by the sum
        // of the two limits.
        const auto deadline = records::Clock::now() + records::kConnectLimit + records::kStatementLimit;
        const records::DatabaseHistory history =
            records::databaseHistory(*setting, filter, deadline, nullptr, std::numeric_limits<int>::max());
        if (history.problem) {
            out.message(QStringLiteral("%1 Показаны записи этой станции.").arg(history.problem->text()));
            return false;
        }
        // The entries are walked in reverse so that the list is oldest first, like the local
        // journal. Each gets an empty digest, which becomes null in the JSON.
        for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry)
            records.push_back({QString(), entry->values});
        return true;
    }

    // The options are kept as members because run() asks the parser about these same objects that
    // addOptions registered.
    QCommandLineOption vin_, vrn_, tachograph_, since_, allStations_, verify_;
};

} // namespace

std::unique_ptr<Command> makeJournalCommand() {
    return std::make_unique<JournalCommand>();
}

} // namespace kalibr::cli
