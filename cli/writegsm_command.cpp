// write-gsm JOB [--port PORT]: the job's GSM settings written as "Записать" on the GSM tab writes them.
#include "cli/commands.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "device/gsm_block.h"
#include "device/session.h"
#include "platform/programfolder.h"

namespace kalibr::cli {

namespace {

class WriteGsmCommand : public Command {
public:
    WriteGsmCommand() {
        name = QStringLiteral("write-gsm");
        positionalSyntax = QStringLiteral("JOB");
        positionalCount = 1;
        description = QStringLiteral("Writes the job's GSM settings, as \"Записать\" on the GSM tab.");
        details = QStringLiteral(
            "The window's GSM checks first. The write is journalled.\nJSON keys: result, port, frame.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(portOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        const auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        if (const int checked = refuseOnFailures(out, job::gsmWriteChecks(*job, jobLineName));
            checked != Done)
            return checked;
        const device::GsmFields fields = job::gsmFields(*job);
        Tachograph tachograph;
        if (const int found = findTachograph(parser, out, tachograph); found != Done)
            return found;
        out.set(QStringLiteral("port"), portName(tachograph.portIndex));
        const device::TGsmBlock block = device::PackGsmBlock(fields);
        const device::ExchangeResult result = device::writeGsm(tachograph.portIndex, block);
        return unlessInterrupted(
            finishWrite(out, journal::gsmWriteRecord(block, result, tachograph.identity), result, *job));
    }
};

} // namespace

std::unique_ptr<Command> makeWriteGsmCommand() {
    return std::make_unique<WriteGsmCommand>();
}

} // namespace kalibr::cli
