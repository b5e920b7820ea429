#include "session.h"

#include "core/textcodec.h"

#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace kalibr::device {

// Off apart from warnings until --log or QT_LOGGING_RULES switches it on.
Q_LOGGING_CATEGORY(lcDevice, "kalibr.device", QtWarningMsg)

namespace {

QString portName(int portIndex) {
    return QStringLiteral("COM%1").arg(portIndex + 1);
}

QByteArray bytesOf(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString problemText(PortProblem problem) {
    switch (problem) {
    case PortProblem::Permission:
        return QStringLiteral("нет прав на работу с портом");
    case PortProblem::Busy:
        return QStringLiteral("порт занят другой программой");
    case PortProblem::Absent:
        return QStringLiteral("такого порта нет");
    default:
        return QStringLiteral("порт не открывается");
    }
}

// "COM 4 (/dev/ttyUSB3): нет прав на работу с портом (Permission denied)."
QString portLine(const PortStatus& port) {
    return QStringLiteral("COM %1 (%2): %3 (%4).")
        .arg(port.portIndex + 1)
        .arg(port.devicePath, problemText(port.problem), port.errorText());
}

// The connection string in the GSM write's request and in the GSM read's reply: frame bytes 25 to 74.
constexpr std::size_t kLoggedConnectionString = kFrameHeaderSize + gsm_offset::ConnectionString;

// The bytes as the log shows them.
QByteArray loggedHex(RequestKind kind, bool reply, const QByteArray& bytes, bool* masked) {
    return bytesForShowing(kind, reply, bytes, masked).toHex(' ').toUpper();
}

// A block in the block area it is framed from; the bytes the block does not cover stay 0x00.
TBlockArea inBlockArea(std::span<const std::uint8_t> block) {
    TBlockArea area{};
    std::copy(block.begin(), block.end(), area.begin());
    return area;
}

// The result of an operation that a stop kept from opening its port.
template <class Result> Result stoppedBeforeOpening(RequestKind kind, int portIndex) {
    Result result{};
    result.kind = kind;
    result.port.portIndex = portIndex;
    result.port.devicePath = QString::fromStdString(platform::portDevicePath(portIndex + 1));
    result.stopped = true;
    return result;
}

} // namespace

// The connection string holds the operator's login and password; the log is sent to support, and
// --json goes into scripts' logs, so they show them masked as the journal does. Every other byte is
// shown as it went or came, and so is a reply that is no tachograph's (not starting 02 50), whose bytes
// are what support needs to see.
QByteArray bytesForShowing(RequestKind kind, bool reply, QByteArray bytes, bool* masked) {
    if (masked)
        *masked = false;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const bool carriesConnection = (kind == RequestKind::GsmWrite && !reply) ||
                                   (kind == RequestKind::GsmRead && reply &&
                                    isDeviceReply({raw, static_cast<std::size_t>(bytes.size())}));
    if (carriesConnection && bytes.size() > static_cast<qsizetype>(kLoggedConnectionString)) {
        const qsizetype begin = kLoggedConnectionString;
        const qsizetype end =
            std::min(bytes.size(), static_cast<qsizetype>(begin + gsm_offset::ConnectionStringSize));
        // As the fields are read: control bytes give no character.
        QByteArray text;
        for (qsizetype i = begin; i < end; ++i)
            if (isGsmTextByte(static_cast<std::uint8_t>(bytes[i])))
                text += bytes[i];
        QByteArray shown = core::toCp1251(maskConnectionString(core::fromCp1251(text)));
        shown = shown.left(end - begin).leftJustified(end - begin, '\0');
        bytes.replace(begin, end - begin, shown);
        if (masked)
            *masked = true;
    }
    return bytes;
}

void Delay(std::chrono::milliseconds duration) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
}

PortProblem classifyOpenError(int error) {
    switch (error) {
    case 0:
        return PortProblem::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENOTTY:
        return PortProblem::Absent;
    case EACCES:
    case EPERM:
        return PortProblem::Permission;
    case EBUSY:
        return PortProblem::Busy;
    default:
        return PortProblem::Other;
    }
}

QString PortStatus::errorText() const {
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

Session::Session(int portIndex) {
    port_.portIndex = portIndex;
    const std::string path = platform::portDevicePath(portIndex + 1);
    port_.devicePath = QString::fromStdString(path);
    auto& backend = platform::serialBackend();
    const platform::OpenedPort opened = backend.open(path);
    handle_ = opened.handle;
    port_.error = opened.isOpen() ? 0 : (opened.error != 0 ? opened.error : ENOENT);
    port_.problem = classifyOpenError(port_.error);
    if (!opened.isOpen()) {
        if (port_.refused())
            qCWarning(lcDevice).noquote()
                << portName(portIndex) << port_.devicePath << "cannot be opened:" << port_.errorText();
        return;
    }
    // A line that refuses the settings is used as it is: the reply then shows whether it works.
    if (!backend.configure(handle_))
        qCDebug(lcDevice).noquote() << portName(portIndex) << "keeps line settings it refused to change";
}

Session::~Session() {
    close();
}

void Session::close() {
    if (handle_ == platform::kInvalidPortHandle)
        return;
    platform::serialBackend().close(handle_);
    handle_ = platform::kInvalidPortHandle;
}

ExchangeResult Session::exchange(RequestKind kind, const TBlockArea& block) {
    ExchangeResult result;
    result.kind = kind;
    result.port = port_;
    if (handle_ == platform::kInvalidPortHandle)
        return result;
    const RequestSpec& request = requestSpec(kind);
    const QLatin1StringView name(request.name.data(), static_cast<qsizetype>(request.name.size()));
    auto& backend = platform::serialBackend();

    TFrameBuffer frame;
    BuildRequestFrame(frame, block, kind);
    const std::size_t written = backend.write(handle_, frame.data(), request.bytesWritten, timeouts_);
    result.sent = bytesOf(std::span(frame).first(written));
    const bool logged = lcDevice().isDebugEnabled();
    bool masked = false;
    if (logged) {
        const QByteArray sentHex = loggedHex(kind, false, result.sent, &masked);
        qCDebug(lcDevice).noquote() << portName(port_.portIndex) << name
                                    << (masked ? "request, login and password masked:" : "request")
                                    << sentHex;
    }
    // The write returns once the bytes are queued; the tachograph's time to answer starts when they
    // have left. At 9600 baud a 223-byte request is on the line for about 255 ms, longer than the wait.
    // A request that the port did not take whole, or did not send within the write time-out, is a
    // fault of the port or its cable, not a tachograph's silence: the port has discarded it, and no
    // reply can come.
    if (written != request.bytesWritten || !backend.drain(handle_, timeouts_.writeTotal(written))) {
        result.fault = PortFault::RequestHeldBack;
        qCWarning(lcDevice).noquote()
            << portName(port_.portIndex) << name
            << "request did not leave the port within its write time-out:" << written << "of"
            << request.bytesWritten << "bytes taken, all discarded";
        return result;
    }

    // Zeroed before the wait, so that nothing of the request can be taken for the reply.
    frame.fill(0);
    Delay(request.wait);
    const std::size_t arrived = backend.read(handle_, frame.data(), request.bytesRead, timeouts_);
    result.reply = bytesOf(std::span(frame).first(arrived));
    if (logged) {
        const QByteArray replyHex = loggedHex(kind, true, result.reply, &masked);
        qCDebug(lcDevice).noquote() << portName(port_.portIndex) << name << "reply" << arrived << "of"
                                    << request.bytesRead
                                    << (masked ? "bytes, login and password masked:" : "bytes:") << replyHex;
    }
    return result;
}

ExchangeResult probe(int portIndex, const platform::StopToken& stop) {
    if (stop.stopRequested())
        return stoppedBeforeOpening<ExchangeResult>(RequestKind::Probe, portIndex);
    Session session(portIndex);
    ExchangeResult result = session.exchange(RequestKind::Probe);
    session.close();
    result.passed = isProbeAnswered(result.replyBytes(), result.sentBytes());
    if (!result.passed && isEchoOfRequest(result.replyBytes(), result.sentBytes(), RequestKind::Probe))
        qCDebug(lcDevice).noquote() << portName(portIndex)
                                    << "returned the probe as it was sent: no tachograph";
    return result;
}

IdentityResult readIdentity(int portIndex, const platform::StopToken& stop) {
    if (stop.stopRequested())
        return stoppedBeforeOpening<IdentityResult>(RequestKind::Identity, portIndex);
    Session session(portIndex);
    IdentityResult result{session.exchange(RequestKind::Identity), std::nullopt};
    session.close();
    result.passed = isIdentityReplyValid(result.replyBytes());
    if (result.passed) {
        TIdentityArea area{};
        std::copy_n(result.replyBytes().begin(), area.size(), area.begin());
        result.identity = decodeDeviceIdentity(area);
    } else if (result.port.opened()) {
        qCWarning(lcDevice).noquote()
            << portName(portIndex) << "identity reply not whole:" << result.reply.size() << "of"
            << kIdentityReplyBytes << "bytes";
    }
    return result;
}

ExchangeResult writeCalibration(int portIndex, const TCalibrationBlock& block,
                                const platform::StopToken& stop) {
    if (stop.stopRequested())
        return stoppedBeforeOpening<ExchangeResult>(RequestKind::CalibrationWrite, portIndex);
    Session session(portIndex);
    ExchangeResult result = session.exchange(RequestKind::CalibrationWrite, inBlockArea(block));
    session.close();
    result.passed = judgeWriteReply(result.replyBytes()) == WriteResult::Accepted;
    return result;
}

GsmReadResult readGsm(int portIndex, const platform::StopToken& stop) {
    if (stop.stopRequested())
        return stoppedBeforeOpening<GsmReadResult>(RequestKind::GsmRead, portIndex);
    Session session(portIndex);
    GsmReadResult result{session.exchange(RequestKind::GsmRead), std::nullopt};
    session.close();
    result.passed = isGsmReplyValid(result.replyBytes());
    if (result.passed)
        result.fields = UnpackGsmReply(result.replyBytes());
    return result;
}

ExchangeResult writeGsm(int portIndex, const TGsmBlock& block, const platform::StopToken& stop) {
    if (stop.stopRequested())
        return stoppedBeforeOpening<ExchangeResult>(RequestKind::GsmWrite, portIndex);
    Session session(portIndex);
    ExchangeResult result = session.exchange(RequestKind::GsmWrite, inBlockArea(block));
    const bool exchanged = session.port().opened();
    session.close();
    // The tachograph takes a moment to store its new settings before it answers anything else.
    if (exchanged)
        stop.sleepFor(kGsmWriteSettleWait);
    result.passed = judgeWriteReply(result.replyBytes()) == WriteResult::Accepted;
    return result;
}

QString refusedPortsText(std::span<const PortStatus> ports) {
    QStringList lines;
    bool permission = false, busy = false;
    for (const PortStatus& port : ports) {
        if (!port.refused())
            continue;
        lines << portLine(port);
        permission = permission || port.problem == PortProblem::Permission;
        busy = busy || port.problem == PortProblem::Busy;
    }
    if (lines.isEmpty())
        return {};
    if (permission)
        lines << QString()
              << QStringLiteral("Нет прав: выполните в терминале команду\n"
                                "sudo usermod -aG dialout $USER\n"
                                "и войдите в систему заново (выйдите из сеанса и войдите снова).");
    if (busy)
        lines << QString()
              << QStringLiteral("Порт занят: закройте другую программу, которая работает с этим портом "
                                "(или вторую копию этой программы), и повторите попытку.");
    return lines.join(u'\n');
}

QString portFaultMessage(const ExchangeResult& result) {
    if (!result.port.opened() || result.fault == PortFault::None)
        return {};
    return QStringLiteral("Запрос не ушёл в тахограф: порт COM %1 (%2) не передал его за отведённое время. "
                          "Передачу задерживает адаптер или кабель (например, аппаратное управление "
                          "потоком при неактивной линии CTS): проверьте подключение.")
        .arg(result.port.portIndex + 1)
        .arg(result.port.devicePath);
}

QStringList writeReportTexts(const ExchangeResult& result, AbsentPort absent) {
    QStringList texts;
    if (!result.port.opened())
        texts << portOpenErrorMessage(result.port, absent);
    else if (result.fault != PortFault::None)
        texts << portFaultMessage(result);
    texts << writeResultMessage(result.passed ? WriteResult::Accepted : WriteResult::Failed);
    return texts;
}

QString portOpenErrorMessage(const PortStatus& port, AbsentPort absent) {
    if (port.problem == PortProblem::Absent && absent == AbsentPort::Named)
        return portOpenErrorText() + QStringLiteral("\n\n") + portLine(port);
    const QString reason = refusedPortsText(std::span(&port, 1));
    return reason.isEmpty() ? portOpenErrorText() : portOpenErrorText() + QStringLiteral("\n\n") + reason;
}

} // namespace kalibr::device
