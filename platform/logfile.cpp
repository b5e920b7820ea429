#include "logfile.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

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
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = file->errorString();
        return false;
    }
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
