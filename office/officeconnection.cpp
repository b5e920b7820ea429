#include "officeconnection.h"
#include "officediagnostics.h"
#include "officesockets.h"

#include "core/errors.h"
#include "office/automation.h"
#include "platform/brokenpipe.h"

#include <com/sun/star/bridge/BridgeExistsException.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnector.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef KALIBR_LIBREOFFICE_PROGRAM_DIR
#define KALIBR_LIBREOFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace kalibr::office {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

QString toQString(const OUString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

OUString toOUString(const QString& text) {
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

QString describeException(const css::uno::Exception& error) {
    const QString message = toQString(error.Message).trimmed();
    if (!message.isEmpty())
        return message;
    const css::uno::Any caught = css::uno::Any(error);
    return toQString(caught.getValueTypeName());
}

// ---- options ----

namespace {
// Set by the window's thread (and the tests'), read by a start on the connection's own thread.
std::mutex& optionsMutex() {
    static std::mutex mutex;
    return mutex;
}

OfficeOptions& currentOptions() {
    static OfficeOptions options;
    return options;
}

QString programDirectory(const OfficeOptions& options) {
    return options.programDirectory.isEmpty() ? QStringLiteral(KALIBR_LIBREOFFICE_PROGRAM_DIR)
                                              : options.programDirectory;
}

QString profileDirectory(const OfficeOptions& options) {
    if (!options.profileDirectory.isEmpty())
        return options.profileDirectory;
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::tempPath();
    return cache + QStringLiteral("/velmor-orlix-kalibr/office-profile");
}

// Whether the office can show windows here: a display, and a GUI plugin of the office's own.
bool canShowWindows(const QString& program) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    return !QDir(program).entryList({QStringLiteral("libvclplug_*")}, QDir::Files).isEmpty();
}

// The local UNO runtime reads the office's own fundamentalrc from URE_BOOTSTRAP: without it the
// first remote call crashes. Set through Qt's environment lock, and only when it changes, so that a
// start on the connection's own thread does not write the environment under the window's feet
// (startInBackground sets it first on the calling thread).
void pointUnoAtOffice(const QString& program) {
    const QByteArray value =
        "vnd.sun.star.pathname:" + QFile::encodeName(program + QStringLiteral("/fundamentalrc"));
    if (qgetenv("URE_BOOTSTRAP") != value)
        qputenv("URE_BOOTSTRAP", value);
}

// The local UNO runtime, bootstrapped once.
Reference<css::uno::XComponentContext> bootstrapLocal(const QString& program) {
    const QString rc = program + QStringLiteral("/fundamentalrc");
    if (!QFileInfo::exists(rc)) {
        qCWarning(lcOffice) << "no" << rc;
        throw core::Error(QStringLiteral("LibreOffice не найден: нет файла %1").arg(rc));
    }
    pointUnoAtOffice(program);
    try {
        return cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& error) {
        qCWarning(lcOffice).noquote() << "the local UNO runtime cannot start:" << describeException(error);
        throw core::Error(QStringLiteral("Не удалось запустить среду UNO: ") + describeException(error));
    }
}

QByteArray profileArgumentFor(const QString& profileUrl) {
    return "-env:UserInstallation=" + profileUrl.toUtf8();
}

QList<QByteArray> argumentsOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
}

bool hasArgument(pid_t pid, const QByteArray& argument) {
    return pid > 0 && !argument.isEmpty() && argumentsOf(pid).contains(argument);
}

// An office left running with the profile by an earlier run of the program.
struct FoundOffice {
    pid_t pid = 0;
    QString pipeName; // from its --accept argument; empty when it accepts none
    bool headless = false;
};

// Found by its command line among this user's processes: soffice.bin with the profile's argument.
FoundOffice findOfficeWith(const QByteArray& profileArgument) {
    FoundOffice found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        struct stat status {};
        if (!number ||
            ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &status) != 0 ||
            status.st_uid != ::getuid())
            continue;
        const QList<QByteArray> arguments = argumentsOf(pid);
        if (arguments.isEmpty() || !arguments[0].endsWith("soffice.bin") ||
            !arguments.contains(profileArgument))
            continue;
        found.pid = pid;
        found.headless = arguments.contains("--headless");
        for (const QByteArray& argument : arguments) {
            static const QByteArray prefix = "--accept=pipe,name=";
            if (argument.startsWith(prefix))
                found.pipeName = QString::fromUtf8(argument.mid(prefix.size()).split(';').value(0));
        }
        return found;
    }
    return found;
}

// The office's own messages for a start that failed because of its profile, told apart from the
// others so that a damaged profile can be made anew.
class ProfileTrouble : public core::Error {
public:
    using core::Error::Error;
};

// What the watch reads of a process: whether it is there, the processor time all its threads
// have used (in clock ticks), and the state of its main thread.
struct ProcessSample {
    bool exists = false;
    unsigned long long ticks = 0;
    char state = '?';
};

ProcessSample sampleProcess(pid_t pid) {
    ProcessSample sample;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return sample;
    const QByteArray stat = file.readAll();
    // The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return sample;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // state is the first field after the name; utime and stime the 12th and 13th.
    if (fields.size() < 13)
        return sample;
    sample.exists = true;
    sample.state = fields[0].isEmpty() ? '?' : fields[0][0];
    sample.ticks = fields[11].toULongLong() + fields[12].toULongLong();
    return sample;
}
} // namespace

void setOfficeOptions(const OfficeOptions& options) {
    std::lock_guard<std::mutex> lock(optionsMutex());
    currentOptions() = options;
}

OfficeOptions officeOptions() {
    std::lock_guard<std::mutex> lock(optionsMutex());
    return currentOptions();
}

// ---- the connection ----

OfficeConnection& OfficeConnection::instance() {
    // Never destroyed: the UNO runtime may already be gone when static objects are.
    static OfficeConnection* connection = new OfficeConnection;
    return *connection;
}

void OfficeConnection::reapChild() {
    std::lock_guard<std::mutex> lock(pidMutex_);
    if (pid_ <= 0)
        return;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD))
        childGone();
}

void OfficeConnection::endChild() {
    std::lock_guard<std::mutex> lock(pidMutex_);
    if (pid_ <= 0)
        return;
    noteSocketsBeforeKill(pid_);
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    childGone();
}

void OfficeConnection::childGone() {
    pid_ = 0;
    showsDocuments_ = false;
    // An office that was killed leaves its sockets and temporary files behind; one that ended by
    // itself has removed them, and nothing is then found to remove.
    removeDeadSockets(officeSockets_);
    officeSockets_.clear();
    if (!childTemporaryFolder_.isEmpty())
        QDir(childTemporaryFolder_).removeRecursively();
    childTemporaryFolder_.clear();
}

void OfficeConnection::noteSocketsBeforeKill(pid_t office) {
    // An office killed while it starts has not been asked yet.
    for (const QString& socket : listeningSocketsOf(office))
        if (!officeSockets_.contains(socket))
            officeSockets_ << socket;
    qCInfo(lcOffice).noquote() << "the office" << office << "listens on:" << officeSockets_.join(u' ');
}

void OfficeConnection::noteSockets(pid_t office) {
    QStringList sockets = listeningSocketsOf(office);
    const QString pipe = officePipeSocketPath(pipeName_);
    if (!sockets.contains(pipe))
        sockets << pipe;
    qCInfo(lcOffice).noquote() << "the office" << office << "listens on:" << sockets.join(u' ');
    std::lock_guard<std::mutex> lock(pidMutex_);
    officeSockets_ = sockets;
    if (!socketList_.isEmpty())
        rememberSockets(socketList_, sockets);
}

// ---- the watch over calls to the office ----

OfficeConnection::Watch::Watch() {
    OfficeConnection& office = instance();
    std::lock_guard<std::mutex> lock(office.watchMutex_);
    if (!office.watcher_.joinable())
        office.watcher_ = std::thread([&office] { office.watchLoop(); });
    id_ = office.nextCall_++;
    office.calls_.emplace(id_, std::chrono::steady_clock::now());
    office.watchWake_.notify_one();
}

OfficeConnection::Watch::~Watch() {
    OfficeConnection& office = instance();
    std::lock_guard<std::mutex> lock(office.watchMutex_);
    office.calls_.erase(id_);
}

pid_t OfficeConnection::watchedProcess() {
    std::lock_guard<std::mutex> lock(pidMutex_);
    return pid_ > 0 ? pid_.load() : foundPid_.load();
}

void OfficeConnection::watchLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(watchMutex_);
    pid_t sampled = 0;
    ProcessSample last;
    Clock::time_point lastProgress = Clock::now();
    Clock::time_point stoppedSince = Clock::time_point::max();
    bool reported = false;
    while (true) {
        watchWake_.wait(lock, [this] { return !calls_.empty(); });
        Clock::time_point oldest = Clock::time_point::max();
        for (const auto& call : calls_)
            oldest = std::min(oldest, call.second);
        lock.unlock();

        const Clock::time_point now = Clock::now();
        const pid_t office = watchedProcess();
        const ProcessSample sample = sampleProcess(office);
        // Progress: processor time used, or a main thread running or waiting for the disk.
        if (office != sampled || sample.ticks != last.ticks || sample.state == 'R' || sample.state == 'D') {
            sampled = office;
            lastProgress = now;
        }
        const bool stopped = sample.state == 'T' || sample.state == 't';
        if (!stopped)
            stoppedSince = Clock::time_point::max();
        else if (stoppedSince == Clock::time_point::max())
            stoppedSince = now;
        last = sample;
        const auto waiting = now - oldest;
        const auto idle = now - std::max(oldest, lastProgress);
        const auto stoppedFor = stopped ? now - std::max(oldest, stoppedSince) : Clock::duration::zero();
        if (sample.exists && (stoppedFor >= kStoppedAfter || idle >= kIdleAfter || waiting >= kCallLimit)) {
            const char* how = stoppedFor >= kStoppedAfter ? "stopped"
                              : idle >= kIdleAfter        ? "using no processor time"
                                                          : "in all";
            endFrozen(office, how, std::chrono::duration_cast<std::chrono::milliseconds>(waiting));
            lastProgress = now;
            stoppedSince = Clock::time_point::max();
        } else if (office <= 0 && waiting >= kCallLimit && !reported) {
            qCWarning(lcOffice) << "a call to the office has waited" << kCallLimit.count()
                                << "ms, and the office's process is not known";
            reported = true;
        }

        lock.lock();
        watchWake_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void OfficeConnection::endFrozen(pid_t office, const char* how, std::chrono::milliseconds waited) {
    {
        std::lock_guard<std::mutex> lock(pidMutex_);
        // Only the office still watched: a child reaped since, or an office left running by another
        // run whose process id now names another program, is not touched.
        const bool child = office > 0 && office == pid_;
        if (!child && (office <= 0 || office != foundPid_ || !hasArgument(office, foundProfileArgument_)))
            return;
        if (!(child ? showsDocuments_ : foundShowsDocuments_)) {
            qCWarning(lcOffice).nospace() << "the office " << office << " has not answered a call for "
                                          << waited.count() << " ms (" << how << "); it is ended";
            frozen_ = true;
            if (child)
                noteSocketsBeforeKill(office);
            // Our own offices lead a process group of their own; so did one left by an earlier run.
            if (::kill(-office, SIGKILL) != 0)
                ::kill(office, SIGKILL);
            if (child) {
                // Our child: reaped here, so that it is gone when the failed call reports it.
                while (::waitpid(office, nullptr, 0) < 0 && errno == EINTR) {
                }
                childGone();
            }
            return;
        }
        qCWarning(lcOffice).nospace()
            << "the office " << office << " has not answered a call for " << waited.count() << " ms (" << how
            << "); it shows documents, so it is left as it is and the call given up";
        left_ = true;
    }
    // Outside the lock: taking the bridge down waits for its threads.
    takeBridgeDown();
}

void OfficeConnection::takeBridgeDown() {
    css::uno::Reference<css::bridge::XBridge> bridge;
    {
        std::lock_guard<std::mutex> lock(bridgeMutex_);
        bridge = bridge_;
        bridge_.clear();
    }
    Reference<css::lang::XComponent> component(bridge, UNO_QUERY);
    if (!component.is())
        return;
    try {
        // The bridge closes its connection, and every call waiting on it fails with
        // DisposedException.
        component->dispose();
    } catch (const css::uno::Exception&) {
    }
}

bool OfficeConnection::answers() {
    if (!desktop_.is())
        return false;
    if (pid_ > 0) {
        reapChild();
        if (pid_ == 0)
            return false;
    }
    try {
        // One remote call: a dead office or a disposed bridge throws at once, a frozen one is
        // ended by the watch.
        Watch watch;
        (void)desktop_->getCurrentFrame();
        return true;
    } catch (const css::uno::Exception&) {
        return false;
    }
}

bool OfficeConnection::running() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (answers())
        return true;
    forget();
    return false;
}

void OfficeConnection::forget() {
    foundPid_ = 0;
    used_ = false;
    documents_.clear();
    desktop_.clear();
    remote_.clear();
    takeBridgeDown();
}

bool OfficeConnection::tryConnect(const QString& pipeName) {
    // The socket is looked at first: connecting is tried only once the office has made it, and
    // never to one that another user made under the name.
    const QString socket = officePipeSocketPath(pipeName);
    if (pipeName.isEmpty() || !isOwnSocket(socket)) {
        struct stat status {};
        if (!pipeName.isEmpty() && ::lstat(QFile::encodeName(socket).constData(), &status) == 0)
            qCWarning(lcOffice) << socket << "is not this user's socket; it is not connected to";
        return false;
    }
    try {
        Watch watch;
        Reference<css::connection::XConnection> connection =
            css::connection::Connector::create(local_)->connect(
                toOUString(QStringLiteral("pipe,name=") + pipeName));
        Reference<css::bridge::XBridge> bridge =
            css::bridge::BridgeFactory::create(local_)->createBridge(OUString(), "urp", connection, nullptr);
        {
            // Before its first call, so that the watch can take it down.
            std::lock_guard<std::mutex> lock(bridgeMutex_);
            bridge_ = bridge;
        }
        remote_.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
        desktop_ = css::frame::Desktop::create(remote_);
        return true;
    } catch (const css::connection::NoConnectException&) {
    } catch (const css::uno::RuntimeException&) {
        // The office is still coming up: the bridge may be there before the desktop is.
    } catch (const css::bridge::BridgeExistsException&) {
    }
    forget();
    return false;
}

void OfficeConnection::spawn(const QString& program, const QString& profileUrl, const QString& pipeName,
                             const QString& temporaryFolder) {
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    const std::string binary = QFile::encodeName(program + QStringLiteral("/soffice.bin")).toStdString();
    std::vector<std::string> arguments = {
        binary,
        "--norestore",
        "--nologo",
        "--nodefault",
        "--nolockcheck",
        "--nofirststartwizard",
        ("-env:UserInstallation=" + profileUrl).toStdString(),
        ("--accept=pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext").toStdString(),
    };
    if (headless_)
        arguments.push_back("--headless");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable) {
        if (std::strncmp(*variable, "URE_BOOTSTRAP=", 14) == 0 ||
            std::strncmp(*variable, "SAL_ENABLE_FILE_LOCKING=", 24) == 0 ||
            std::strncmp(*variable, "TMPDIR=", 7) == 0)
            continue;
        environment.emplace_back(*variable);
    }
    environment.emplace_back("SAL_ENABLE_FILE_LOCKING=1");
    // The office's temporary files in a folder of this office's own, removed when it is gone, even
    // when it was killed and could not remove them itself.
    environment.emplace_back("TMPDIR=" + QFile::encodeName(temporaryFolder).toStdString());
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // A headless office shows nothing to anybody: it goes when this process goes. An office with
    // windows belongs to the user and stays.
    const bool dieWithParent = headless_;
    const pid_t parent = ::getpid();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t child = ::fork();
    if (child < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (devNull >= 0)
            ::close(devNull);
        qCWarning(lcOffice).noquote() << "cannot start the office: fork failed:" << reason;
        throw core::Error(QStringLiteral("Не удалось запустить LibreOffice: ") + reason);
    }
    if (child == 0) {
        ::setpgid(0, 0);
        // The office gets the signals a program started from a shell gets; ours ignores SIGPIPE.
        platform::restoreBrokenPipe();
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
        }
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    if (devNull >= 0)
        ::close(devNull);
    std::lock_guard<std::mutex> lock(pidMutex_);
    pid_ = child;
    showsDocuments_ = false;
    officeSockets_ = {officePipeSocketPath(pipeName)};
    childTemporaryFolder_ = temporaryFolder;
}

void OfficeConnection::ensureRunning() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (answers())
        return;
    forget();
    if (takeFrozen()) {
        // The watch ended it in the middle of a call: the technician learns so, and the next
        // press starts a new office.
        reapChild();
        throw core::Error(officeFrozenMessage(QString()));
    }
    if (takeLeft())
        throw core::Error(officeLeftMessage(QString()));

    const OfficeOptions options = officeOptions();
    const QString program = programDirectory(options);
    if (!QFileInfo(program + QStringLiteral("/soffice.bin")).isExecutable()) {
        qCWarning(lcOffice) << "no office program in" << program;
        throw core::Error(QStringLiteral("LibreOffice не найден: нет программы %1/soffice.bin").arg(program));
    }

    reapChild();
    if (pid_ > 0 && showsDocuments_) {
        // Our office stopped answering while it shows documents: it is never ended by the program.
        // It may have come back since; if not, the technician is told again.
        if (!local_.is())
            local_ = bootstrapLocal(program);
        if (tryConnect(pipeName_)) {
            qCInfo(lcOffice) << "the office" << pid_.load() << "answers again";
            return;
        }
        takeFrozen();
        takeLeft();
        throw core::Error(officeLeftMessage(QString()));
    }
    if (pid_ > 0) {
        // A child that no longer answers: make sure it is gone before another one starts.
        qCWarning(lcOffice) << "the office" << pid_.load() << "no longer answers; it is ended";
        endChild();
    }

    const QString profile = profileDirectory(options);
    try {
        startWith(options, program, profile);
    } catch (const ProfileTrouble& trouble) {
        if (!options.remakeDamagedProfile || cancel_ || automation::stopRequested())
            throw core::Error(trouble.message());
        // The profile is ours alone: one the office cannot start with is made anew, once.
        qCWarning(lcOffice).noquote() << "the office cannot start with the profile" << profile << "("
                                      << trouble.message() << "); the profile is made anew";
        if (QFileInfo(profile).isDir())
            QDir(profile).removeRecursively();
        else
            QFile::remove(profile);
        startWith(options, program, profile);
    }
}

void OfficeConnection::startWith(const OfficeOptions& options, const QString& program,
                                 const QString& profile) {
    if (!QDir().mkpath(profile) || !QFileInfo(profile).isDir())
        throw ProfileTrouble(QStringLiteral("Не удалось создать папку профиля LibreOffice %1").arg(profile));
    const QString profileUrl =
        QUrl::fromLocalFile(QFileInfo(profile).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QByteArray profileArgument = profileArgumentFor(profileUrl);
    const QString temporaryRoot = profile + QStringLiteral("/kalibr-temporary");
    {
        std::lock_guard<std::mutex> pidLock(pidMutex_);
        foundProfileArgument_ = profileArgument;
        socketList_ = profile + QStringLiteral("/kalibr-office-sockets");
    }

    // An office left running with this profile (by an earlier run of the program) is reused.
    const FoundOffice found = findOfficeWith(profileArgument);
    if (found.pid > 0) {
        foundPid_ = found.pid;
        foundShowsDocuments_ = !found.headless;
        if (!local_.is())
            local_ = bootstrapLocal(program);
        if (tryConnect(found.pipeName)) {
            pipeName_ = found.pipeName;
            foundPid_ = found.pid;
            qCInfo(lcOffice) << "connected to the office" << found.pid << "left running with profile"
                             << profile;
            noteSockets(found.pid);
            return;
        }
        if (takeFrozen())
            throw core::Error(officeFrozenMessage(QString()));
        if (takeLeft())
            throw core::Error(officeLeftMessage(QString()));
        // Not reachable through a pipe of its own: the office started next hands its request over.
    } else {
        // Nothing runs with the profile: what a killed office left behind in it goes.
        removeRememberedSockets(profile + QStringLiteral("/kalibr-office-sockets"));
        QDir(temporaryRoot).removeRecursively();
    }

    headless_ = options.headless || !canShowWindows(program);
    // A new pipe name for every office: nobody can make its socket first.
    pipeName_ = newOfficePipeName();
    auto temporaryFolder = [&] {
        const QString folder = temporaryRoot + QLatin1Char('/') + newOfficePipeName();
        QDir().mkpath(folder);
        return folder;
    };
    qCInfo(lcOffice).nospace() << "starting the office: " << program << "/soffice.bin, profile " << profile
                               << (headless_ ? ", headless" : ", with windows");
    spawn(program, profileUrl, pipeName_, temporaryFolder());
    ++starts_;

    // The whole start is watched: an office stopped or hung while it starts is ended as one frozen
    // in a call would be, instead of being waited for until the start's time-out.
    Watch watch;
    if (!local_.is()) {
        // While the office starts.
        try {
            local_ = bootstrapLocal(program);
        } catch (...) {
            endChild();
            throw;
        }
    }

    QElapsedTimer clock;
    clock.start();
    int restarts = 0;
    bool handedOver = false; // our office gave its request to one already running with the profile
    bool pipeSeen = false;
    while (true) {
        if (!pipeSeen && isOwnSocket(officePipeSocketPath(pipeName_))) {
            pipeSeen = true;
            qCInfo(lcOffice) << "the office's pipe is there after" << clock.elapsed() << "ms";
        }
        if (pipeSeen && tryConnect(pipeName_)) {
            qCInfo(lcOffice) << "the office" << (pid_ > 0 ? pid_.load() : foundPid_.load()) << "answers after"
                             << clock.elapsed() << "ms";
            noteSockets(pid_ > 0 ? pid_.load() : foundPid_.load());
            return;
        }
        int status = 0;
        bool ended = false;
        if (!handedOver) {
            std::lock_guard<std::mutex> pidLock(pidMutex_);
            // No child left: the watch has ended and reaped it.
            ended = pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (ended && pid_ > 0)
                childGone();
        }
        if (takeFrozen()) {
            // Frozen while it started: the watch killed it.
            endChild();
            throw core::Error(officeFrozenMessage(QString()));
        }
        if (ended) {
            // 81: the office asks to be started again (it does so after making a new profile).
            if (WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts < 3) {
                ++restarts;
                qCInfo(lcOffice) << "the office asks to be started again (a new profile); starting it anew";
                spawn(program, profileUrl, pipeName_, temporaryFolder());
                continue;
            }
            // 0 with another office of this profile running: it has handed the request over, and
            // that office opens our pipe.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                const FoundOffice running = findOfficeWith(profileArgument);
                if (running.pid > 0) {
                    foundPid_ = running.pid;
                    foundShowsDocuments_ = !running.headless;
                    handedOver = true;
                    continue;
                }
            }
            const QString how =
                WIFEXITED(status)
                    ? QStringLiteral("код %1").arg(WEXITSTATUS(status))
                    : QStringLiteral("сигнал %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            qCWarning(lcOffice).noquote() << "the office ended while starting:" << how;
            throw ProfileTrouble(QStringLiteral("LibreOffice завершился при запуске (%1)").arg(how));
        }
        if (cancel_ || automation::stopRequested()) {
            endChild();
            qCInfo(lcOffice) << "the office's start was abandoned";
            throw core::Error(QStringLiteral("Запуск LibreOffice прерван"));
        }
        if (clock.elapsed() > options.startTimeoutMs) {
            endChild();
            qCWarning(lcOffice) << "the office did not answer within" << options.startTimeoutMs << "ms";
            throw ProfileTrouble(
                QStringLiteral("LibreOffice не ответил за %1 с").arg(options.startTimeoutMs / 1000));
        }
        QThread::msleep(20);
    }
}

Reference<css::frame::XDesktop2> OfficeConnection::runningDesktop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ensureRunning();
    return desktop_;
}

void OfficeConnection::addDocument(const Reference<css::frame::XModel>& document) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    documents_.push_back(document);
    used_ = true;
    // From now on the office may hold the technician's work: the program never ends it.
    if (!headless_)
        showsDocuments_ = true;
}

void OfficeConnection::startInBackground() {
    std::lock_guard<std::mutex> lock(backgroundMutex_);
    if (requested_ || quit_)
        return;
    pointUnoAtOffice(programDirectory(officeOptions()));
    if (!background_.joinable())
        background_ = std::thread([this] { backgroundLoop(); });
    requested_ = true;
    backgroundWake_.notify_one();
}

bool OfficeConnection::startingInBackground() {
    std::lock_guard<std::mutex> lock(backgroundMutex_);
    return requested_;
}

void OfficeConnection::backgroundLoop() {
    std::unique_lock<std::mutex> lock(backgroundMutex_);
    while (true) {
        backgroundWake_.wait(lock, [this] { return requested_ || quit_; });
        if (quit_)
            return;
        lock.unlock();
        try {
            ensureRunning();
        } catch (const core::Error& error) {
            // Nobody asked for anything yet: the press that comes next tries again and reports.
            qCInfo(lcOffice).noquote() << "the office could not be started ahead:" << error.message();
        } catch (const css::uno::Exception& error) {
            qCInfo(lcOffice).noquote()
                << "the office could not be started ahead:" << describeException(error);
        } catch (...) {
            qCInfo(lcOffice) << "the office could not be started ahead";
        }
        lock.lock();
        requested_ = false;
    }
}

void OfficeConnection::stopBackground() {
    {
        std::lock_guard<std::mutex> lock(backgroundMutex_);
        quit_ = true;
        cancel_ = true;
        backgroundWake_.notify_one();
    }
    if (background_.joinable())
        background_.join();
    std::lock_guard<std::mutex> lock(backgroundMutex_);
    quit_ = false;
    cancel_ = false;
    requested_ = false;
}

namespace {
bool isOpen(const Reference<css::frame::XModel>& document) {
    try {
        // A closed document has no controller left (or throws as disposed).
        OfficeConnection::Watch watch;
        return document->getCurrentController().is();
    } catch (const css::uno::Exception&) {
        return false;
    }
}
} // namespace

Reference<css::frame::XModel> OfficeConnection::newestDocument() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    while (!documents_.empty()) {
        if (isOpen(documents_.back()))
            return documents_.back();
        documents_.pop_back();
    }
    return {};
}

Reference<css::frame::XController> OfficeConnection::newestController() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    while (!documents_.empty()) {
        try {
            // A closed document has no controller left (or throws as disposed).
            Watch watch;
            Reference<css::frame::XController> controller = documents_.back()->getCurrentController();
            if (controller.is())
                return controller;
        } catch (const css::uno::Exception&) {
        }
        documents_.pop_back();
    }
    return {};
}

std::vector<Reference<css::frame::XModel>> OfficeConnection::openDocuments() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Reference<css::frame::XModel>> open;
    std::vector<Reference<css::frame::XModel>> kept;
    for (const auto& document : documents_)
        if (isOpen(document))
            kept.push_back(document);
    documents_ = kept;
    open.assign(kept.rbegin(), kept.rend());
    return open;
}

void OfficeConnection::disconnect() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    forget();
    {
        // An office with windows stays when this process ends; a headless one goes with it.
        std::lock_guard<std::mutex> pidLock(pidMutex_);
        pid_ = 0;
    }
    if (local_.is()) {
        try {
            Reference<css::lang::XComponent> local(local_, UNO_QUERY);
            if (local.is())
                local->dispose();
        } catch (const css::uno::Exception&) {
        }
        local_.clear();
    }
}

void OfficeConnection::shutdown() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const pid_t child = pid_;
    if (desktop_.is()) {
        try {
            Watch watch;
            for (const auto& document : documents_) {
                try {
                    Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
                    if (closeable.is())
                        closeable->close(true);
                } catch (const css::uno::Exception&) {
                }
            }
            desktop_->terminate();
        } catch (const css::uno::Exception&) {
            // The bridge goes down with the office: that is the expected end of terminate().
        }
    }
    forget();
    if (child > 0) {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        bool gone = false;
        while (!gone && clock.elapsed() < 5000) {
            {
                std::lock_guard<std::mutex> pidLock(pidMutex_);
                const pid_t done = ::waitpid(child, &status, WNOHANG);
                gone = done == child || (done < 0 && errno == ECHILD);
                if (gone && pid_ == child)
                    childGone();
            }
            if (!gone)
                QThread::msleep(20);
        }
        if (!gone)
            endChild();
        qCInfo(lcOffice) << "the office" << child << (gone ? "has ended" : "did not end; it is killed");
    }
    std::lock_guard<std::mutex> pidLock(pidMutex_);
    pid_ = 0;
    // Ended, not frozen: a call the watch failed on the way is of no interest now.
    frozen_ = false;
    left_ = false;
}

} // namespace kalibr::office
