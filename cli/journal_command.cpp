// journal [--vin V] [--vrn R] [--tachograph N] [--since YYYY-MM-DD] [--all-stations]: the workshop
// journal's records, this station's or every station's.
#include "cli/commands.h"
#include "cli/journalkeys.h"

#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "records/history.h"
#include "records/setting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace kalibr::cli {

namespace {

QCommandLineOption valueOption(const char* name, const char* description, const char* valueName) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                              QString::fromLatin1(valueName));
}

class JournalCommand : public Command {
public:
    JournalCommand()
        : vin_(valueOption("vin", "Only records of this VIN.", "V")),
          vrn_(valueOption("vrn", "Only records of this VRN.", "R")),
          tachograph_(valueOption("tachograph", "Only records of this tachograph number (its start).", "N")),
          since_(valueOption("since", "Only records of this day and after.", "YYYY-MM-DD")),
          allStations_(QStringLiteral("all-stations"),
                       QStringLiteral("Every station's records, from the shared database.")) {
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
            "port, device, tachograph_number, vin, vrn and the others the manual page lists.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addOption(vin_);
        parser.addOption(vrn_);
        parser.addOption(tachograph_);
        parser.addOption(since_);
        parser.addOption(allStations_);
    }

    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        journal::RecordFilter filter;
        filter.vin = parser.value(vin_);
        filter.vrn = parser.value(vrn_);
        filter.tachographNumber = parser.value(tachograph_);
        if (parser.isSet(since_)) {
            filter.since = QDate::fromString(parser.value(since_), Qt::ISODate);
            if (!filter.since.isValid())
                return usageError(
                    QStringLiteral("--since %1: the date is YYYY-MM-DD").arg(parser.value(since_)));
        }
        std::vector<journal::ReadRecord> shared;
        bool fromDatabase = false;
        if (parser.isSet(allStations_))
            fromDatabase = readAllStations(filter, out, shared);
        std::vector<journal::TornRow> torn;
        const auto records = fromDatabase ? core::Result<std::vector<journal::ReadRecord>>(std::move(shared))
                                          : journal::readJournal(platform::programFolder(), filter, &torn);
        if (!records) {
            out.message(records.error());
            return OutputFailed;
        }
        // A row a crash cut short is named, and the whole records are listed all the same.
        for (const journal::TornRow& row : torn)
            out.message(journal::tornRowWarning(row));
        const QStringList columns = journal::columnNames();
        QStringList keys;
        for (qsizetype i = 0; i < columns.size(); ++i)
            keys << journalKey(columns[i], i);
        QJsonArray list;
        out.line(QString::fromUtf8(journal::csvLine(columns)).chopped(2));
        for (const journal::ReadRecord& record : *records) {
            QJsonObject object;
            for (qsizetype i = 0; i < columns.size(); ++i)
                object.insert(keys[i], record.values.value(i));
            list.append(object);
            out.line(QString::fromUtf8(journal::csvLine(record.values)).chopped(2));
        }
        out.set(QStringLiteral("records"), list);
        return Done;
    }

private:
    // Every station's records from the database, oldest first; false (and why, said once) when there is
    // none named or it cannot be read: this station's journal is listed then.
    static bool readAllStations(const journal::RecordFilter& filter, Output& out,
                                std::vector<journal::ReadRecord>& records) {
        const auto setting = records::databaseSetting();
        if (!setting || setting->isEmpty()) {
            out.message(setting ? QStringLiteral("Общий журнал не назначен (orlix-kalibr records connect); "
                                                 "показаны записи этой станции.")
                                : setting.error());
            return false;
        }
        const auto deadline = records::Clock::now() + records::kConnectLimit + records::kStatementLimit;
        const records::DatabaseHistory history =
            records::databaseHistory(*setting, filter, deadline, nullptr, std::numeric_limits<int>::max());
        if (history.problem) {
            out.message(QStringLiteral("%1 Показаны записи этой станции.").arg(history.problem->text()));
            return false;
        }
        for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry)
            records.push_back({QString(), entry->values});
        return true;
    }

    QCommandLineOption vin_, vrn_, tachograph_, since_, allStations_;
};

} // namespace

std::unique_ptr<Command> makeJournalCommand() {
    return std::make_unique<JournalCommand>();
}

} // namespace kalibr::cli
