// audit --from YYYY-MM-DD --to YYYY-MM-DD --out-dir DIR [--all-stations]: a period's records, their
// certificates and kept jobs in a folder an inspector reads without the program, sealed by SHA256SUMS.
#include "cli/commands.h"

#include "operations/audit.h"
#include "platform/stop.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace kalibr::cli {

namespace {

// Names and value names are Latin-1 literals, while descriptions are read as UTF-8.
QCommandLineOption valueOption(const char* name, const char* description, const char* valueName) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                              QString::fromLatin1(valueName));
}

class AuditCommand : public Command {
public:
    AuditCommand()
        : from_(valueOption("from", "The period's first day.", "YYYY-MM-DD")),
          to_(valueOption("to", "The period's last day (included).", "YYYY-MM-DD")),
          outDir_(valueOption("out-dir", "The folder to make: a new or an empty one.", "DIR")),
          allStations_(QStringLiteral("all-stations"),
                       QStringLiteral("Every station's records, from the shared database.")),
          progress_(QStringLiteral("progress"),
                    QStringLiteral("Each file as it is begun, \"progress N/M what\", on standard error as a "
                                   "line of its own, for a program that runs the command.")) {
        name = QStringLiteral("audit");
        description = QStringLiteral("Makes a folder of a period's records for an inspector.");
        details = QStringLiteral(
            "The folder DIR (made when missing; an existing one must be empty) holds records.csv (every\n"
            "record of the period, as the journal writes it), certificates/ (a PDF certificate made again\n"
            "from the kept job of each calibration write the tachograph took, named after the VRN and\n"
            "the day, all with one office), jobs/ (the kept jobs, the GSM login and password masked),\n"
            "summary.txt (counts by operation, station and user, the refused writes, the writes\n"
            "without a kept job, whether this station's journal chain is whole) and, written last,\n"
            "SHA256SUMS, which \"sha256sum -c SHA256SUMS\" checks in the folder. With --all-stations\n"
            "the records and jobs come from the database named by \"records connect\".\n"
            "Ctrl+C, SIGTERM or SIGHUP stop it between two files (a certificate under way is\n"
            "finished): the folder then holds CANCELLED.txt and no SHA256SUMS (130, 143, 129).\n"
            "Exit status 2 when DIR is not empty (it is left as it is); 5 when a certificate or a\n"
            "file could not be made (the rest of the folder is still made and sealed) or the records\n"
            "could not be read.\n"
            "JSON keys: folder, records, jobs, certificates (one {record, file} or {record, failure}\n"
            "each), chain_whole, complete; messages; exit_status.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addOption(from_);
        parser.addOption(to_);
        parser.addOption(outDir_);
        parser.addOption(allStations_);
        parser.addOption(progress_);
    }

    int run(const QCommandLineParser& parser, const QStringList&, Output& out) override {
        operations::AuditRequest request;
        // Both dates go through one loop over pairs of option and target, so --from and --to get
        // the same checks and messages. option->names()[0] is "from" or "to".
        for (const auto& [option, date] : {std::pair{&from_, &request.from}, std::pair{&to_, &request.to}}) {
            const QString text = parser.value(*option);
            // The option is checked for presence before its text is used, so a missing option is a
            // usage error rather than an empty date.
            if (!parser.isSet(*option))
                return usageError(QStringLiteral("audit: --%1 YYYY-MM-DD is needed").arg(option->names()[0]));
            *date = QDate::fromString(text, Qt::ISODate);
            // Besides parsing as an ISO date, the text must be exactly 10 characters long, the
            // length of YYYY-MM-DD.
            if (!date->isValid() || text.size() != 10)
                return usageError(
                    QStringLiteral("audit: --%1 %2: the date is YYYY-MM-DD").arg(option->names()[0], text));
        }
        // Equal dates are allowed and give a one-day period.
        if (request.from > request.to)
            return usageError(QStringLiteral("audit: --from is after --to"));
        request.folder = parser.value(outDir_);
        // Only emptiness is checked here. Whether the folder is new or empty is left to
        // makeAuditFolder.
        if (request.folder.isEmpty())
            return usageError(QStringLiteral("audit: --out-dir DIR is needed"));
        request.allStations = parser.isSet(allStations_);
        const bool lines = parser.isSet(progress_);

        const operations::AuditOutcome audit = operations::makeAuditFolder(
            request, platform::programStopToken(), [&](int done, int total, const QString& what) {
                // Without --progress, the count goes through Output counted from 1: done 2 of
                // total 10 shows "3 / 10 what".
                if (!lines) {
                    out.progress(QStringLiteral("%1 / %2 %3").arg(done + 1).arg(total).arg(what));
                    return;
                }
                // With --progress, done is written as given, for example "progress 2/10 what".
                // Each line is flushed at once, so a program reading standard error sees it as the
                // file is begun.
                const QByteArray line =
                    QStringLiteral("progress %1/%2 %3\n").arg(done).arg(total).arg(what).toUtf8();
                std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
                std::fflush(stderr);
            });
        // The exit status comes from the outcome. When no folder was made, the run ends here,
        // before any folder keys are set.
        const int status = out.show(audit.outcome);
        if (audit.folder.isEmpty())
            return status;
        out.set(QStringLiteral("folder"), audit.folder);
        out.set(QStringLiteral("records"), audit.records);
        out.set(QStringLiteral("jobs"), audit.jobs);
        QJsonArray list;
        for (const operations::MadeCertificate& made : audit.certificates) {
            QJsonObject item{{QStringLiteral("record"), made.name}};
            // Each certificate entry carries either file or failure, chosen by whether failure is
            // empty.
            if (made.failure.isEmpty())
                item.insert(QStringLiteral("file"), made.file);
            else
                item.insert(QStringLiteral("failure"), made.failure);
            list.append(item);
        }
        out.set(QStringLiteral("certificates"), list);
        out.set(QStringLiteral("chain_whole"), audit.chainWhole);
        out.set(QStringLiteral("complete"), audit.complete);
        return status;
    }

private:
    QCommandLineOption from_, to_, outDir_, allStations_, progress_;
};

} // namespace

// Each call returns a new AuditCommand.
std::unique_ptr<Command> makeAuditCommand() {
    return std::make_unique<AuditCommand>();
}

} // namespace kalibr::cli
