#include "officeconnection.h"
#include "officediagnostics.h"

#include "platform/brokenpipe.h"
#include "core/errors.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <QCryptographicHash>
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

// The pipe is named after the user and the profile, so that an office left running with the
// profile is found again.
QString pipeNameFor(const QString& profileUrl) {
    const QByteArray key = QByteArray::number(qulonglong(getuid())) + '|' + profileUrl.toUtf8();
    return QStringLiteral("kalibr_office_") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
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
} // namespace

void setOfficeOptions(const OfficeOptions& options) {
    currentOptions() = options;
}

OfficeOptions officeOptions() {
    return currentOptions();
}

// ---- the connection ----

OfficeConnection& OfficeConnection::instance() {
    // Never destroyed: the UNO runtime may already be gone when static objects are.
    static OfficeConnection* connection = new OfficeConnection;
    return *connection;
}

void OfficeConnection::reapChild() {
    if (pid_ <= 0)
        return;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD))
        pid_ = 0;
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
        // One remote call: a dead office or a disposed bridge throws at once.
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
    used_ = false;
    documents_.clear();
    desktop_.clear();
    remote_.clear();
}

bool OfficeConnection::tryConnect(const OUString& url) {
    try {
        Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local_);
        remote_.set(resolver->resolve(url), UNO_QUERY_THROW);
        desktop_ = css::frame::Desktop::create(remote_);
        return true;
    } catch (const css::connection::NoConnectException&) {
    } catch (const css::uno::RuntimeException&) {
        // The office is still coming up: the bridge may be there before the desktop is.
    }
    forget();
    return false;
}

void OfficeConnection::spawn(const OfficeOptions&, const QString& program, const QString& profileUrl,
                             const QString& pipeName) {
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
            std::strncmp(*variable, "SAL_ENABLE_FILE_LOCKING=", 24) == 0)
            continue;
        environment.emplace_back(*variable);
    }
    environment.emplace_back("SAL_ENABLE_FILE_LOCKING=1");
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
    pid_ = child;
}

void OfficeConnection::ensureRunning() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (answers())
        return;
    forget();

    const OfficeOptions options = currentOptions();
    const QString program = programDirectory(options);
    if (!QFileInfo(program + QStringLiteral("/soffice.bin")).isExecutable()) {
        qCWarning(lcOffice) << "no office program in" << program;
        throw core::Error(QStringLiteral("LibreOffice не найден: нет программы %1/soffice.bin").arg(program));
    }
    if (!local_.is())
        local_ = bootstrapLocal(program);

    const QString profile = profileDirectory(options);
    QDir().mkpath(profile);
    const QString profileUrl =
        QUrl::fromLocalFile(QFileInfo(profile).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString pipeName = pipeNameFor(profileUrl);
    const OUString url = toOUString(QStringLiteral("uno:pipe,name=") + pipeName +
                                    QStringLiteral(";urp;StarOffice.ComponentContext"));
    headless_ = options.headless || !canShowWindows(program);

    // An office left running with this profile (by an earlier run of the program) is reused.
    if (pid_ <= 0 && tryConnect(url)) {
        qCInfo(lcOffice) << "connected to the office left running with profile" << profile;
        return;
    }

    if (pid_ > 0) {
        // A child that no longer answers: make sure it is gone before another one starts.
        qCWarning(lcOffice) << "the office" << pid_.load() << "no longer answers; it is ended";
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    qCInfo(lcOffice).nospace() << "starting the office: " << program << "/soffice.bin, profile " << profile
                               << (headless_ ? ", headless" : ", with windows");
    spawn(options, program, profileUrl, pipeName);
    ++starts_;

    QElapsedTimer clock;
    clock.start();
    int restarts = 0;
    while (true) {
        if (tryConnect(url)) {
            qCInfo(lcOffice) << "the office" << pid_.load() << "answers after" << clock.elapsed() << "ms";
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            // 81: the office asks to be started again (it does so after making a new profile).
            if (WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts < 3) {
                ++restarts;
                qCInfo(lcOffice) << "the office asks to be started again (a new profile); starting it anew";
                spawn(options, program, profileUrl, pipeName);
                continue;
            }
            // 0 with another office of this profile running: it has handed the request over.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && tryConnect(url))
                return;
            const QString how =
                WIFEXITED(status)
                    ? QStringLiteral("код %1").arg(WEXITSTATUS(status))
                    : QStringLiteral("сигнал %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            qCWarning(lcOffice).noquote() << "the office ended while starting:" << how;
            throw core::Error(QStringLiteral("LibreOffice завершился при запуске (%1)").arg(how));
        }
        if (cancel_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
            qCInfo(lcOffice) << "the office's start was abandoned: the program ends";
            throw core::Error(QStringLiteral("Запуск LibreOffice прерван"));
        }
        if (clock.elapsed() > options.startTimeoutMs) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
            qCWarning(lcOffice) << "the office did not answer within" << options.startTimeoutMs << "ms";
            throw core::Error(QStringLiteral("LibreOffice не ответил за %1 с").arg(options.startTimeoutMs / 1000));
        }
        QThread::msleep(20);
    }
}

void OfficeConnection::addDocument(const Reference<css::frame::XModel>& document) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    documents_.push_back(document);
    used_ = true;
}

void OfficeConnection::startInBackground() {
    std::lock_guard<std::mutex> lock(backgroundMutex_);
    if (requested_ || quit_)
        return;
    pointUnoAtOffice(programDirectory(currentOptions()));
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
    pid_ = 0; // an office with windows stays when this process ends; a headless one goes with it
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
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            gone = done == child || (done < 0 && errno == ECHILD);
            if (!gone)
                QThread::msleep(20);
        }
        if (!gone) {
            ::kill(-child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = 0;
}

} // namespace kalibr::office
