#include "tachograph.h"

#include "cli/command.h"
#include "cli/interrupt.h"
#include "device/search.h"
#include "device/session.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "platform/programfolder.h"
#include "platform/serialport.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kalibr::cli {

namespace {

QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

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

void keepRecord(Output& out, const journal::Record& record) {
    const journal::AppendResult kept = journal::appendRecord(platform::programFolder(), record);
    if (!kept)
        out.message(kept.warningText());
}

int readIdentity(Output& out, Tachograph& tachograph, device::IdentityResult* read) {
    const device::IdentityResult result = device::readIdentity(tachograph.portIndex);
    if (read)
        *read = result;
    out.messages(journal::identityReportTexts(result));
    if (!result.port.opened())
        return NoTachograph;
    if (!result.identity)
        return DeviceFailed;
    tachograph.read = result.identity;
    tachograph.identity = journal::identitySeen(*result.identity);
    return Done;
}

int reportWrite(Output& out, const device::ExchangeResult& result, const journal::Record& record,
                const job::Job& job) {
    const journal::AppendResult journalled = journal::appendRecord(platform::programFolder(), record);
    const QStringList report = journal::writeReportTexts(result);
    out.set(QStringLiteral("result"), report.join(u'\n'));
    out.set(QStringLiteral("frame"), QString::fromLatin1(result.sent.toHex()));
    if (result.passed)
        out.line(report.join(u'\n'));
    else
        out.messages(report);
    if (!journalled)
        out.message(journalled.warningText());
    if (result.passed) {
        // The job as "Сохранить" would write it now, under the time the journal's record carries. Its
        // values came from a file, so a field is named by its line.
        const auto kept = job::keepJob(platform::programFolder(), job, record.time,
                                       [](int line) { return QStringLiteral("строка %1").arg(line + 1); });
        if (!kept)
            out.message(kept.error());
    }
    if (!result.port.opened())
        return unlessInterrupted(NoTachograph);
    return unlessInterrupted(result.passed ? Done : DeviceFailed);
}

int findTachograph(const QCommandLineParser& parser, Output& out, Tachograph& tachograph) {
    if (parser.isSet(portOption())) {
        const auto index = parsePort(parser.value(portOption()));
        if (!index)
            return usageError(index.error());
        tachograph.portIndex = *index;
        return Done;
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
    device::IdentityResult identityRead;
    const int identity = readIdentity(out, tachograph, &identityRead);
    keepRecord(out, journal::searchRecord(search, identityRead, tachograph.identity));
    return unlessInterrupted(identity);
}

} // namespace kalibr::cli
