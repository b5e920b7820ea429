#include "tachograph.h"

#include "cli/command.h"
#include "cli/interrupt.h"
#include "device/search.h"
#include "device/session.h"
#include "job/keptjobs.h"
#include "platform/programfolder.h"
#include "platform/serialport.h"
#include "records/sender.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <thread>

namespace kalibr::cli {

namespace {

QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

void keepRecord(Output& out, const journal::Record& record) {
    const journal::AppendResult kept =
        journal::appendRecord(platform::programFolder(), record, journal::kRotateAbove,
                              [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); });
    if (!kept)
        out.message(kept.warningText());
    else
        shareRecord(out, record);
}

void shareRecord(Output& out, const journal::Record& record) {
    if (const auto queued = records::sendBeforeExit(record.recordId, kShareWait))
        out.message(*queued);
}

int finishWrite(Output& out, const journal::Record& record, const device::ExchangeResult& result,
                const job::Job& job) {
    // The accepted job is kept first, so that the record names the file it went to.
    journal::Record made = record;
    QString jobNotKept;
    if (result.passed) {
        const auto kept = job::keepJob(platform::programFolder(), job, record.time,
                                       [](int line) { return QStringLiteral("строка %1").arg(line + 1); });
        if (kept)
            made.keptJob = QFileInfo(*kept).fileName();
        else
            jobNotKept = kept.error();
    }
    const journal::AppendResult journalled =
        journal::appendRecord(platform::programFolder(), made, journal::kRotateAbove,
                              [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); });
    const QStringList report = device::writeReportTexts(result);
    out.set(QStringLiteral("result"), report.join(u'\n'));
    out.set(QStringLiteral("frame"), QString::fromLatin1(result.sent.toHex()));
    if (result.passed)
        out.line(report.join(u'\n'));
    else
        out.messages(report);
    if (!journalled)
        out.message(journalled.warningText());
    if (!jobNotKept.isEmpty())
        out.message(jobNotKept);
    if (journalled)
        shareRecord(out, made);
    if (!result.port.opened())
        return NoTachograph;
    return result.passed ? Done : DeviceFailed;
}

const QCommandLineOption& portOption() {
    static const QCommandLineOption option(
        QStringLiteral("port"),
        QStringLiteral(
            "The tachograph's port: COM5, 5 or a device path. Without it COM1 to COM42 are searched."),
        QStringLiteral("PORT"));
    return option;
}

core::Result<int> parsePort(const QString& text) {
    static const QRegularExpression comForm(QStringLiteral("^(?:COM ?)?(\\d{1,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comForm.match(text.trimmed());
    if (m.hasMatch()) {
        const int number = m.captured(1).toInt();
        if (number >= platform::kFirstPortNumber && number <= platform::kLastPortNumber)
            return number - 1;
    } else if (text.startsWith(u'/')) {
        const QString wanted = canonical(text);
        for (int number = platform::kFirstPortNumber; number <= platform::kLastPortNumber; ++number)
            if (canonical(QString::fromStdString(platform::portDevicePath(number))) == wanted)
                return number - 1;
        return core::Failure{QStringLiteral("--port %1: this device is none of COM1 to COM42; link it in the "
                                            "ports folder %2 (docs/device.md)")
                                 .arg(text, QString::fromStdString(platform::portsFolder()))};
    }
    return core::Failure{
        QStringLiteral("--port %1: a port is COM1 to COM42, 1 to 42, or a device path").arg(text)};
}

QString portName(int portIndex) {
    return QStringLiteral("COM%1").arg(portIndex + 1);
}

int unlessInterrupted(int status) {
    return interrupted() ? Interrupted : status;
}

int readIdentity(Output& out, Tachograph& tachograph) {
    tachograph.identityRead = device::readIdentity(tachograph.portIndex);
    const device::IdentityResult& result = tachograph.identityRead;
    if (!result.port.opened()) {
        out.message(device::portOpenErrorMessage(result.port));
        return NoTachograph;
    }
    if (!result.identity) {
        out.message(device::identityUnreadText());
        return DeviceFailed;
    }
    tachograph.read = result.identity;
    tachograph.identity = journal::identitySeen(*result.identity);
    return Done;
}

int refuseOnFailures(Output& out, const device::CheckFailures& failures) {
    for (const device::CheckFailure& failure : failures)
        out.message(failure.message);
    return failures.empty() ? Done : Refused;
}

int findTachograph(const QCommandLineParser& parser, Output& out, Tachograph& tachograph) {
    catchInterrupts();
    if (parser.isSet(portOption())) {
        const auto index = parsePort(parser.value(portOption()));
        if (!index)
            return usageError(index.error());
        tachograph.portIndex = *index;
        return unlessInterrupted(Done);
    }
    device::SearchEvents events;
    events.portOpenFailed = [&out](const device::PortStatus& port) {
        out.message(device::portOpenErrorMessage(port));
    };
    events.probing = [&out](int index) {
        out.progress(device::searchingText() + u' ' + device::portListEntry(index) + QStringLiteral(" (") +
                     QString::fromStdString(platform::portDevicePath(index + 1)) + u')');
    };
    events.stopRequested = [] { return interrupted(); };
    const device::SearchResult search = device::searchTachograph(events);
    if (search.stopped)
        return Interrupted;
    if (!search.foundIndex) {
        out.message(device::deviceNotFoundMessage(search));
        return NoTachograph;
    }
    out.message(device::deviceFoundText());
    tachograph.portIndex = *search.foundIndex;
    // As after "Найти": the identity is read, and the search journalled with what it gave.
    const int identity = readIdentity(out, tachograph);
    keepRecord(out, journal::searchRecord(search, tachograph.identityRead, tachograph.identity));
    return unlessInterrupted(identity);
}

} // namespace kalibr::cli
