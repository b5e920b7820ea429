/*
 * Runs orlix-tachograph-sim as a child process on a COM port of a temporary ports folder, and
 * reads back the requests it logs. PortsFolder points XDG_CONFIG_HOME at its own temporary folder
 * for its lifetime and links every COM1 to COM42 to a target that does not exist. TachographSim
 * removes its port's entry, starts the simulator with that folder and the port, and waits for its
 * first output line. stop() puts the absent link back. requests() parses the simulator's log of
 * one "command hex" line per request. Two free helpers count this process's descriptors through
 * /proc/self/fd.
 */
#include "tachographsim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <signal.h>

namespace kalibr::test {
namespace {

constexpr int kLastPort = 42;
// One bound, in milliseconds, shared by the start, the wait for the first line, and each of the
// two waits in stop().
constexpr int kStartTimeoutMs = 10000;

// GoogleTest reports the escaping exception as a failure of the test that was building the object.
[[noreturn]] void failSetUp(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

} // namespace

PortsFolder::PortsFolder() {
    if (!dir_.isValid())
        failSetUp(QStringLiteral("cannot create a temporary folder"));
    // Kept only when the variable is set, so the destructor can tell "unset" from "set to empty"
    // and restore the exact previous state.
    if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    QDir().mkpath(path());
    for (int com = 1; com <= kLastPort; ++com)
        makeAbsent(com);
}

PortsFolder::~PortsFolder() {
    if (previousConfigHome_)
        qputenv("XDG_CONFIG_HOME", *previousConfigHome_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString PortsFolder::path() const {
    return dir_.path() + QStringLiteral("/velmor-orlix-kalibr/ports");
}

QString PortsFolder::entry(int com) const {
    return path() + QStringLiteral("/COM%1").arg(com);
}

// The entry is removed first because QFile::link does not overwrite an existing name. An empty
// device therefore ends with no entry at all.
void PortsFolder::link(int com, const QString& device) {
    QFile::remove(entry(com));
    if (!device.isEmpty() && !QFile::link(device, entry(com)))
        failSetUp(QStringLiteral("cannot link %1").arg(entry(com)));
}

// The "nothing" folder is never created, so the link dangles. For example, COM7 becomes a link to
// <tmp>/nothing/COM7: the entry exists, but opening it fails.
void PortsFolder::makeAbsent(int com) {
    link(com, dir_.path() + QStringLiteral("/nothing/COM%1").arg(com));
}

// Byte 2 is the block length, read unsigned (0 to 255), and the block starts at byte 5. For
// example, with 10 bytes and bytes[2] == 3 the payload is bytes 5, 6 and 7. mid() stops at the end
// when fewer bytes remain.
QByteArray SimRequest::payload() const {
    if (bytes.size() < 6)
        return {};
    const int length = static_cast<unsigned char>(bytes[2]);
    return bytes.mid(5, length);
}

TachographSim::TachographSim(PortsFolder& ports, int com, const QStringList& arguments)
    : ports_(ports), com_(com) {
    // The absent link is cleared here because the simulator is given the ports folder and creates
    // the COM<n> entry itself.
    ports_.link(com, QString());
    QStringList args{QStringLiteral("--com"),
                     QString::number(com),
                     QStringLiteral("--ports-dir"),
                     ports_.path(),
                     QStringLiteral("--log"),
                     logPath(),
                     QStringLiteral("--exit-with-parent")};
    args += arguments;
    // The simulator's stderr goes straight to the test's stderr, while stdout stays readable for
    // the ready line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KALIBR_TACHOGRAPH_SIM), args);
    if (!process_.waitForStarted(kStartTimeoutMs))
        failSetUp(QStringLiteral("orlix-tachograph-sim did not start"));
    // Data may arrive in pieces, so the code waits until a whole line is buffered. Each wait is
    // bounded on its own.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(kStartTimeoutMs))
            failSetUp(QStringLiteral("orlix-tachograph-sim did not link COM%1").arg(com));
    }
    // The line "COM<n> <pseudo-terminal path>" says the port is linked.
    process_.readLine();
}

TachographSim::~TachographSim() {
    stop();
}

void TachographSim::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(kStartTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(kStartTimeoutMs);
    }
    // The absent link is restored whether or not the simulator removed its own entry, so the port
    // reads as absent afterwards.
    ports_.makeAbsent(com_);
}

QString TachographSim::logPath() const {
    return logDir_.filePath(QStringLiteral("requests.log"));
}

std::vector<SimRequest> TachographSim::requests() const {
    std::vector<SimRequest> list;
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return list;
    // The text before the first space is the command and the rest is hex, so "gsm_read 7e0103"
    // gives command "gsm_read" and three bytes. Lines with no space are skipped, and a log that
    // cannot be opened yields an empty list.
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        list.push_back({QString::fromLatin1(line.left(space)), QByteArray::fromHex(line.mid(space + 1))});
    }
    return list;
}

std::vector<SimRequest> TachographSim::requests(const QString& command) const {
    std::vector<SimRequest> list;
    // This re-reads the whole log on each call and keeps matches in log order.
    for (auto& r : requests())
        if (r.command == command)
            list.push_back(r);
    return list;
}

QStringList openTerminalDescriptors() {
    QStringList terminals;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Names under /proc/self/fd are descriptor numbers. toInt() turns 0, 1 and 2 into
        // themselves, and these are skipped.
        if (fd.fileName().toInt() <= 2)
            continue; // the standard streams may well be the terminal the tests run in
        const QString target = fd.symLinkTarget();
        if (target.startsWith(QLatin1String("/dev/pts/")) || target.startsWith(QLatin1String("/dev/tty")))
            terminals << target;
    }
    return terminals;
}

int openDescriptorCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace kalibr::test
