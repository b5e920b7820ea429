// journal [--vin V] [--vrn R] [--tachograph N] [--since YYYY-MM-DD]: the workshop journal's records.
#include "cli/commands.h"
#include "cli/journalkeys.h"

#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"

#include <QJsonArray>
#include <QJsonObject>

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
          tachograph_(valueOption("tachograph", "Only records of this tachograph number.", "N")),
          since_(valueOption("since", "Only records of this day and after.", "YYYY-MM-DD")) {
        name = QStringLiteral("journal");
        description = QStringLiteral(
            "Lists the journal's records, from journal.csv and its moved files, oldest first.");
        details = QStringLiteral(
            "Text form: the journal's own CSV lines, header first. A row cut short by a\n"
            "crash is left out and named, by file and line, on standard error.\n"
            "JSON keys: records, a list of objects, one a record, with the keys recorded_at, operation,\n"
            "port, device, tachograph_number, vin, vrn and the others the manual page lists.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addOption(vin_);
        parser.addOption(vrn_);
        parser.addOption(tachograph_);
        parser.addOption(since_);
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
        std::vector<journal::TornRow> torn;
        const auto records = journal::readJournal(platform::programFolder(), filter, &torn);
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
    QCommandLineOption vin_, vrn_, tachograph_, since_;
};

} // namespace

std::unique_ptr<Command> makeJournalCommand() {
    return std::make_unique<JournalCommand>();
}

} // namespace kalibr::cli
