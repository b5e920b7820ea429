#include "queue.h"

#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/files.h"
#include "platform/keyvaluefile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kalibr::records {

namespace {

QString markFile(const QString& programFolder) {
    return QDir(programFolder).filePath(QString::fromLatin1(kMarkFileName));
}

} // namespace

QString fileIdentity(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

core::Result<SentMark> readMark(const QString& programFolder) {
    const auto values = platform::readKeyValueFile(markFile(programFolder));
    if (!values)
        return core::Failure{QStringLiteral("Общий журнал: %1.").arg(values.error())};
    SentMark mark;
    mark.file = values->value(QStringLiteral("file")).trimmed();
    mark.lastRecordId = values->value(QStringLiteral("last_record")).trimmed();
    mark.lastSent = QDateTime::fromString(values->value(QStringLiteral("last_sent")).trimmed(), Qt::ISODate);
    mark.lastError = values->value(QStringLiteral("last_error"));
    return mark;
}

core::Result<void> writeMark(const QString& programFolder, const SentMark& mark) {
    QString error = mark.lastError;
    error.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString comment =
        QStringLiteral("Общий журнал: до какой записи журнала записи этой станции уже в базе данных.\n"
                       "Файл ведёт программа; удалённый, он только заставит отправить записи ещё раз.");
    return platform::writeFileWhole(
        markFile(programFolder),
        platform::keyValueText(comment,
                               {{QStringLiteral("file"), mark.file},
                                {QStringLiteral("last_record"), mark.lastRecordId},
                                {QStringLiteral("last_sent"),
                                 mark.lastSent.isValid() ? journal::timestamp(mark.lastSent) : QString()},
                                {QStringLiteral("last_error"), error}}));
}

core::Result<std::vector<QueuedRecord>> queuedRecords(const QString& programFolder, const SentMark& mark) {
    const QStringList files = journal::journalFiles(programFolder);
    QStringList identities;
    for (const QString& name : files)
        identities << fileIdentity(QDir(programFolder).filePath(name));
    // The files after the marked one are queued whole, the marked one after its last record sent.
    qsizetype first = mark.file.isEmpty() ? -1 : identities.indexOf(mark.file);
    std::vector<QueuedRecord> queued;
    for (qsizetype i = first < 0 ? 0 : first; i < files.size(); ++i) {
        const QString path = QDir(programFolder).filePath(files[i]);
        const platform::FileRead file = platform::readRegularFile(path, journal::kReadLimit);
        if (file.outcome == platform::FileRead::Outcome::Missing)
            continue; // moved aside since the folder was listed: the next pass finds it under its new name
        if (file.outcome != platform::FileRead::Outcome::Read)
            return core::Failure{
                QStringLiteral("Не удалось открыть файл журнала «%1»%2.")
                    .arg(QDir::toNativeSeparators(path),
                         file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason)};
        // Whole records only: a row a crash cut short has no record to send.
        const auto read = journal::parseJournal(files[i], file.bytes);
        if (!read)
            return core::Failure{read.error()};
        const std::vector<journal::ReadRecord>& rows = read->records;
        std::size_t from = 0;
        if (i == first && !mark.lastRecordId.isEmpty()) {
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows[r].values.value(journal::RecordIdColumn) == mark.lastRecordId)
                    from = r + 1;
        }
        for (std::size_t r = from; r < rows.size(); ++r) {
            QStringList values = rows[r].values;
            if (QUuid::fromString(values.value(journal::RecordIdColumn)).isNull())
                continue;
            while (values.size() < journal::ColumnCount)
                values << QString();
            queued.push_back({values, identities[i]});
        }
    }
    return queued;
}

std::optional<QueueLock> QueueLock::take(const QString& programFolder, Clock::time_point deadline,
                                         const std::atomic<bool>* stop) {
    const QByteArray path =
        QFile::encodeName(QDir(programFolder).filePath(QString::fromLatin1(kLockFileName)));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return QueueLock(fd);
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if ((stop && stop->load()) || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return std::nullopt;
}

QueueLock::~QueueLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

QueueLock::QueueLock(QueueLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

} // namespace kalibr::records
