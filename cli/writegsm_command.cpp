// write-gsm JOB [--port PORT]: the job's GSM settings written as "Записать" on the GSM tab writes them.
#include "cli/commands.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "operations/deviceoperations.h"
#include "platform/stop.h"

namespace kalibr::cli {

namespace {

// Takes only JOB and --port, with none of write-calibration's SKZI or dry-run options.
class WriteGsmCommand : public Command {
public:
    WriteGsmCommand() {
        name = QStringLiteral("write-gsm");
        positionalSyntax = QStringLiteral("JOB");
        positionalCount = 1;
        description = QStringLiteral("Writes the job's GSM settings, as \"Записать\" on the GSM tab.");
        details = QStringLiteral("The window's GSM checks first, then the identity is read, as before every "
                                 "write. The write is\njournalled.\nJSON keys: result, port, frame, journal, "
                                 "kept_job.");
        stopsInOrder = true;
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(portOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        // The port is parsed before the job is opened, so a wrong --port fails as usage without
        // reading the file.
        const auto port = portOf(parser);
        if (!port)
            return usageError(port.error());
        // Const here, since unlike write-calibration nothing changes the job before the write.
        const auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        operations::WriteOptions options;
        options.target.port = *port;
        options.target.absentPort = device::AbsentPort::Named;
        // The stop token lets the program stop the exchange, and the events print each probed port
        // while a search runs.
        const operations::Outcome outcome =
            operations::writeGsm(*job, options, platform::programStopToken(), searchProgress(out));
        // The keys are set through showWrite, shared with write-calibration, before the outcome is
        // shown and its status returned.
        showWrite(out, outcome);
        return out.show(outcome);
    }
};

} // namespace

std::unique_ptr<Command> makeWriteGsmCommand() {
    return std::make_unique<WriteGsmCommand>();
}

} // namespace kalibr::cli
