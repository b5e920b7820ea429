// write-calibration JOB [--port PORT] [--skzi-list-number N] [--dry-run]: the calibration presets of
// the job written as "Записать данные" writes them.
#include "cli/commands.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "operations/deviceoperations.h"
#include "platform/stop.h"

namespace kalibr::cli {

namespace {

const QCommandLineOption& skziOption() {
    static const QCommandLineOption option(
        QStringLiteral("skzi-list-number"),
        QStringLiteral("The SKZI block's number in the list; without it, the one the identity gives."),
        QStringLiteral("N"));
    return option;
}

// A flag with no value: the request is built and returned in the outcome but not sent.
const QCommandLineOption& dryRunOption() {
    static const QCommandLineOption option(
        QStringLiteral("dry-run"), QStringLiteral("Sends nothing: prints the 223-byte request as hex."));
    return option;
}

// Reads the identity before the 217-byte block; the identity can also supply the SKZI list number.
class WriteCalibrationCommand : public Command {
public:
    WriteCalibrationCommand() {
        name = QStringLiteral("write-calibration");
        positionalSyntax = QStringLiteral("JOB");
        positionalCount = 1;
        description = QStringLiteral("Writes the job's calibration presets, as \"Записать данные\".");
        details = QStringLiteral(
            "The window's checks in its order; then the identity is read (for the SKZI list number unless\n"
            "--skzi-list-number gives it); then the 217-byte block. The write is journalled.\n"
            "JSON keys: result, port, frame, journal, kept_job.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(portOption());
        parser.addOption(skziOption());
        parser.addOption(dryRunOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        // --port is checked before the job is opened, so a bad port is a usage error without
        // reading the job file.
        const auto port = portOf(parser);
        if (!port)
            return usageError(port.error());
        auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        operations::WriteOptions options;
        // No port means the operation searches the ports, its probes shown through searchProgress.
        options.target.port = *port;
        options.target.absentPort = device::AbsentPort::Named;
        // The list number comes from the identity only when the option is absent; a given number
        // overwrites the opened job's skziListNumber before the write, and only in memory.
        options.listNumberFromIdentity = !parser.isSet(skziOption());
        if (!options.listNumberFromIdentity)
            job->skziListNumber = parser.value(skziOption());
        options.dryRun = parser.isSet(dryRunOption());

        const operations::Outcome outcome =
            operations::writeCalibration(*job, options, platform::programStopToken(), searchProgress(out));
        // A dry run shows just the request as lowercase hex, and only when the outcome is Done;
        // the write keys of showWrite are left out.
        if (options.dryRun) {
            if (outcome.status == operations::Status::Done) {
                const QString frame = QString::fromLatin1(outcome.sent.toHex());
                out.result(QStringLiteral("frame"), frame, frame);
            }
            return out.show(outcome);
        }
        showWrite(out, outcome);
        return out.show(outcome);
    }
};

} // namespace

// The write's own keys: the port, the result the technician was told and the frame that went.
void showWrite(Output& out, const operations::Outcome& outcome) {
    // The port key appears only when the outcome names the port used.
    if (outcome.portIndex)
        out.set(QStringLiteral("port"), portName(*outcome.portIndex));
    // Search records are skipped. Each other record sets result again, so the last one's result
    // stands; with no such record neither result nor frame is set.
    for (const operations::KeptRecord& kept : outcome.records) {
        if (kept.record.operation == journal::Operation::Search)
            continue;
        out.set(QStringLiteral("result"), kept.record.result);
        out.set(QStringLiteral("frame"), QString::fromLatin1(outcome.sentForShowing().toHex()));
    }
}

std::unique_ptr<Command> makeWriteCalibrationCommand() {
    return std::make_unique<WriteCalibrationCommand>();
}

} // namespace kalibr::cli
