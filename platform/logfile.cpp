#include "logfile.h"

#include "files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kalibr::platform {
namespace {

struct LogState {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QtMessageHandler previous = nullptr;
};

LogState& state() {
    static LogState s;
    return s;
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

void writeToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogState& s = state();
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker lock(&s.mutex);
        previous = s.previous;
        if (s.file) {
            const QString line =
                QStringLiteral("%1 %2 %3: %4\n")
                    .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                         QString::fromLatin1(context.category ? context.category : "default"),
                         QString::fromLatin1(levelName(type)), message);
            s.file->write(line.toUtf8());
            // Line by line: a program that ends abruptly still leaves the log up to its last step.
            s.file->flush();
        }
    }
    // QtInfoMsg comes after QtFatalMsg in the enumeration: only warnings and worse go on.
    if (type != QtDebugMsg && type != QtInfoMsg && previous)
        previous(type, context, message);
}

// Why the log cannot be opened or written, in words for the technician.
QString reasonInWords(int error) {
    switch (error) {
    case EISDIR:
        return QStringLiteral("это папка");
    case ENXIO:
        return QStringLiteral("из канала или устройства никто не читает");
    case EAGAIN:
        return QStringLiteral("устройство не принимает запись");
    default:
        return writeErrorInWords(error);
    }
}

} // namespace

std::optional<QString> logFileArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--log") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(QLatin1String("--log=")))
            return a.mid(6);
    }
    return std::nullopt;
}

bool startLogFile(const QString& path, QString* error) {
    const auto refuse = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray nativePath = QFile::encodeName(path);
    // Only what can be appended to: a regular file, or a character device such as /dev/stderr. A FIFO
    // would hold the open until someone reads it, and then the program's every message once its
    // reader stops; the open itself does not wait either.
    struct stat st;
    if (::stat(nativePath.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
        return refuse(S_ISDIR(st.st_mode) ? QStringLiteral("это папка")
                                          : QStringLiteral("это канал (FIFO) или сокет, а не файл"));
    const int fd = ::open(nativePath.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return refuse(reasonInWords(errno));
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
        ::close(fd);
        return refuse(QStringLiteral("это канал (FIFO) или сокет, а не файл"));
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file->errorString());
    }
    // A first line, so that a file that opens but takes nothing (a full disk, /dev/full) is found now,
    // while the technician can still be told, and not by a log found empty later.
    const QByteArray first = QStringLiteral("%1 kalibr info: --log started\n")
                                 .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                                 .toUtf8();
    if (::write(fd, first.constData(), static_cast<size_t>(first.size())) != first.size())
        return refuse(reasonInWords(errno));

    LogState& s = state();
    {
        const QMutexLocker lock(&s.mutex);
        s.file = std::move(file);
    }
    const QtMessageHandler previous = qInstallMessageHandler(writeToLog);
    if (previous != writeToLog) {
        const QMutexLocker lock(&s.mutex);
        s.previous = previous;
    }
    // Every level of every kalibr.* category: the office reports its start at info level.
    QLoggingCategory::setFilterRules(QStringLiteral("kalibr.*=true"));
    return true;
}

QString logFileWarning(const QString& path, const QString& reason) {
    return QStringLiteral("Журнал диагностики не ведётся: в файл «%1» нельзя писать (%2). Программа работает "
                          "без него.")
        .arg(QDir::toNativeSeparators(path), reason);
}

void stopLogFile() {
    LogState& s = state();
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker lock(&s.mutex);
        previous = s.previous;
        s.previous = nullptr;
        s.file.reset();
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

} // namespace kalibr::platform
