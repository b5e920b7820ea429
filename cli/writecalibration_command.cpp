// write-calibration JOB [--port PORT] [--skzi-list-number N] [--dry-run]: the calibration presets of
// the job written as "Записать данные" writes them.
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/jobfile.h"
#include "cli/tachograph.h"

#include "device/calibration_block.h"
#include "device/frames.h"
#include "device/session.h"
#include "platform/programfolder.h"

namespace kalibr::cli {

namespace {

const QCommandLineOption& skziOption() {
    static const QCommandLineOption option(
        QStringLiteral("skzi-list-number"),
        QStringLiteral("The SKZI block's number in the list; without it, the one the identity gives."),
        QStringLiteral("N"));
    return option;
}

const QCommandLineOption& dryRunOption() {
    static const QCommandLineOption option(
        QStringLiteral("dry-run"), QStringLiteral("Sends nothing: prints the 223-byte request as hex."));
    return option;
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// The request the block goes out in, all its bytes.
QByteArray requestFrame(const device::TCalibrationBlock& block) {
    device::TBlockArea area{};
    std::copy(block.begin(), block.end(), area.begin());
    device::TFrameBuffer frame;
    device::BuildRequestFrame(frame, area, device::RequestKind::CalibrationWrite);
    return QByteArray(
        reinterpret_cast<const char*>(frame.data()),
        static_cast<qsizetype>(device::requestSpec(device::RequestKind::CalibrationWrite).bytesWritten));
}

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
            "JSON keys: result, port, frame.");
    }

protected:
    void addOptions(QCommandLineParser& parser) override {
        parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The settings file of the job."));
        parser.addOption(portOption());
        parser.addOption(skziOption());
        parser.addOption(dryRunOption());
    }

    int run(const QCommandLineParser& parser, const QStringList& positional, Output& out) override {
        auto job = openJob(positional[0], out);
        if (!job)
            return WrongUsage;
        const bool given = parser.isSet(skziOption());
        // Until the identity gives the list number, the checks run with one that passes; a number
        // given is checked with the rest.
        job->skziListNumber = given ? parser.value(skziOption()) : QStringLiteral("0");
        if (const int checked = refuseOnFailures(out, job::calibrationWriteChecks(*job, jobLineName));
            checked != Done)
            return checked;
        device::CalibrationInputs inputs = job::calibrationInputs(*job);
        if (parser.isSet(dryRunOption())) {
            if (!given)
                return refuseWithoutListNumber(out, QStringLiteral("при --dry-run тахограф не опрашивается"));
            const QByteArray frame = requestFrame(device::PackCalibrationBlock(inputs));
            out.result(QStringLiteral("frame"), hex(frame), hex(frame));
            return Done;
        }

        Tachograph tachograph;
        const bool searched = !parser.isSet(portOption());
        if (const int found = findTachograph(parser, out, tachograph); found != Done)
            return found;
        if (!searched)
            if (const int read = readIdentity(out, tachograph); read != Done)
                return unlessInterrupted(read);
        if (interrupted())
            return Interrupted;
        out.set(QStringLiteral("port"), portName(tachograph.portIndex));
        if (!given) {
            const auto listNumber = device::SkziListNumber(tachograph.identity.skziBlockNumber);
            if (!listNumber)
                return refuseWithoutListNumber(out, QStringLiteral("номер блока СКЗИ «%1» его не даёт")
                                                        .arg(tachograph.identity.skziBlockNumber));
            job->skziListNumber = *listNumber;
            inputs = job::calibrationInputs(*job);
        }

        const device::TCalibrationBlock block = device::PackCalibrationBlock(inputs);
        const device::ExchangeResult result = device::writeCalibration(tachograph.portIndex, block);
        return unlessInterrupted(finishWrite(
            out, journal::calibrationWriteRecord(block, inputs, result, tachograph.identity), result, *job));
    }

private:
    // Neither the option nor the identity gives the SKZI list number: only that is said, since every
    // other check has passed already.
    static int refuseWithoutListNumber(Output& out, const QString& why) {
        out.message(QStringLiteral("Номер СКЗИ в перечне неизвестен (%1): укажите его, --skzi-list-number N.")
                        .arg(why));
        return Refused;
    }
};

} // namespace

std::unique_ptr<Command> makeWriteCalibrationCommand() {
    return std::make_unique<WriteCalibrationCommand>();
}

} // namespace kalibr::cli
