/*
 * Reads the --port option shared by the device commands and turns it into a zero-based port index,
 * so "COM5", "com 5", "5" or a device path standing for COM5 all give 4. portOf wraps parsePort so
 * that an absent option means "search" and a bad one a failure message, while portName turns an
 * index back into the "COM5" form. searchProgress builds the events a device operation calls while
 * it probes ports, printing each probe through the given Output.
 */
#include "tachograph.h"

#include "device/search.h"
#include "platform/serialport.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kalibr::cli {

namespace {

// canonicalFilePath is empty for a path that does not exist, so the absolute path stands in and
// two missing paths can still be compared.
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

// Accepts an optional "COM" with an optional space, case-insensitive, then one or two digits: "com
// 7" gives 6. A number outside kFirstPortNumber to kLastPortNumber falls through to the general
// failure at the end.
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
        // A path that no port resolves to gets a message of its own pointing at the ports folder.
        return core::Failure{QStringLiteral("--port %1: this device is none of COM1 to COM42; link it in the "
                                            "ports folder %2 (docs/device.md)")
                                 .arg(text, QString::fromStdString(platform::portsFolder()))};
    }
    // Reached by text of any other form and by an in-range-looking number outside the port range.
    return core::Failure{
        QStringLiteral("--port %1: a port is COM1 to COM42, 1 to 42, or a device path").arg(text)};
}

core::Result<std::optional<int>> portOf(const QCommandLineParser& parser) {
    // An absent --port is a success holding no port, not a failure.
    if (!parser.isSet(portOption()))
        return std::optional<int>();
    const auto index = parsePort(parser.value(portOption()));
    if (!index)
        return core::Failure{index.error()};
    return std::optional<int>(*index);
}

QString portName(int portIndex) {
    // Index 4 gives "COM5".
    return QStringLiteral("COM%1").arg(portIndex + 1);
}

operations::Events searchProgress(Output& out) {
    operations::Events events;
    // The lambda keeps a reference to out, so the Output must outlive every use of the returned
    // events. portDevicePath takes a port number, hence index + 1.
    events.probing = [&out](int index) {
        out.progress(device::searchingText() + u' ' + device::portListEntry(index) + QStringLiteral(" (") +
                     QString::fromStdString(platform::portDevicePath(index + 1)) + u')');
    };
    return events;
}

} // namespace kalibr::cli
