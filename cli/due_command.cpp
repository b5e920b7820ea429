// due [--within DAYS] [--all-stations] [--today YYYY-MM-DD] [--json|--csv]: the vehicles whose
// tachograph is due for calibration, the overdue first.
#include "cli/commands.h"
#include "cli/duerequest.h"

#include "journal/record.h"
#include "operations/due.h"
#include "platform/stop.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace kalibr::cli {

namespace {

class DueCommand : public Command {
public:
    // csv_ is set up in the initializer list; --within, --all-stations and --today live in
    // options_, so due and letters read them the same way.
    DueCommand()
        : csv_(QStringLiteral("csv"),
               QStringLiteral(
                   "The list as CSV: UTF-8 with a byte-order mark, \";\"-separated, as the journal.")) {
        name = QStringLiteral("due");
        description = QStringLiteral("Lists the vehicles due for calibration, the overdue first.");
        details = QStringLiteral(
            "A vehicle is its VIN, matched whatever its spaces, case and Cyrillic or Latin look-alike\n"
            "letters. Its due date is the next calibration date of its latest calibration write the\n"
            "tachograph accepted (a refused write changes nothing), whatever the station; its owner\n"
            "and address are those of that write's kept job; a VRN that changed since the previous\n"
            "accepted write is shown with the old one. Listed: due within DAYS days of today (30\n"
            "unless --within says), the overdue with negative days left, the earliest first.\n"
            "With --all-stations the records come from the database named by \"records connect\"; when\n"
            "it cannot be read, this station's records are listed and a message says why.\n"
            "Text form: a header, then one line a vehicle, the cells separated by tabs.\n"
            "JSON keys: today, within, vehicles, a list of objects with the keys vin, vrn,\n"
            "previous_vrn, owner, owner_address, due_on, days_left, last_calibrated_at, station and\n"
            "notified_on (null until a letter named the vehicle after its latest write).");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        options_.add(parser);
        parser.addOption(csv_);
    }

    // Option errors become usage errors before any records are read.
    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        QString reason;
        const auto request = options_.read(parser, &reason);
        if (!request)
            return usageError(reason);
        const bool csv = parser.isSet(csv_);
        // Both --csv and --json write standard output, so asking for both is refused before the
        // list is made.
        if (csv && out.json())
            return usageError(QStringLiteral("due: --json or --csv, not both"));
        const operations::DueList list = operations::dueList(*request, platform::programStopToken());
        // The list's messages are shown even when it failed; a failure then ends the command with
        // OutputFailed and no list.
        out.messages(list.messages);
        if (!list.failure.isEmpty()) {
            out.message(list.failure);
            return OutputFailed;
        }
        if (csv) {
            // The CSV bypasses Output and goes to stdout as raw bytes: a byte-order mark, the
            // header line, then one csvLine per vehicle, flushed at once.
            QByteArray bytes =
                QByteArrayLiteral("\xEF\xBB\xBF") + journal::csvLine(operations::dueColumnNames());
            for (const operations::DueVehicle& v : list.vehicles)
                bytes += journal::csvLine(operations::dueCells(v));
            std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
            std::fflush(stdout);
            return Done;
        }
        // One loop fills both the JSON array and the tab-separated text lines, so both forms list
        // the vehicles in the list's order.
        QJsonArray vehicles;
        out.line(operations::dueColumnNames().join(u'\t'));
        for (const operations::DueVehicle& v : list.vehicles) {
            vehicles.append(dueVehicleJson(v));
            out.line(operations::dueCells(v).join(u'\t'));
        }
        // today and within are taken from the list, not from the options, so they hold the values
        // the list was made with even when no option was given.
        out.set(QStringLiteral("today"), list.today.toString(Qt::ISODate));
        out.set(QStringLiteral("within"), list.withinDays);
        out.set(QStringLiteral("vehicles"), vehicles);
        return Done;
    }

private:
    DueOptions options_;
    QCommandLineOption csv_;
};

} // namespace

std::unique_ptr<Command> makeDueCommand() {
    return std::make_unique<DueCommand>();
}

} // namespace kalibr::cli
