#include "queue.h"

#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/files.h"
#include "platform/keyvaluefile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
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

// The mark's largest size: a mark of a few hundred journal files and many rows set aside.
constexpr qint64 kMarkLimit = 16 * 1024 * 1024;

// A line's value without its line breaks: one value a line.
QString oneLine(QString text) {
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

bool isRecordId(const QString& text) {
    return !QUuid::fromString(text).isNull();
}

qint64 changedNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

QString fileIdentity(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// The mark is key=value lines as the program's other small files, with `sent_file` and `set_aside`
// once for each file and each row:
//   sent_file=<device:inode> <first record id> <records handled> <last record id handled> <size> <ns>
//   set_aside=<first record id of its file> <record id> <server|station> <reason>
core::Result<SentMark> readMark(const QString& programFolder) {
    const QString path = markFile(programFolder);
    const platform::FileRead read = platform::readRegularFile(path, kMarkLimit);
    const auto failed = [&](const QString& why) {
        return core::Failure{QStringLiteral("Общий журнал: %1.").arg(why)};
    };
    const QString shown = QDir::toNativeSeparators(path);
    switch (read.outcome) {
    case platform::FileRead::Outcome::Missing:
        return SentMark{};
    case platform::FileRead::Outcome::NotRegular:
        return failed(QStringLiteral("«%1» не обычный файл").arg(shown));
    case platform::FileRead::Outcome::TooLarge:
        return failed(QStringLiteral("файл «%1» слишком велик").arg(shown));
    case platform::FileRead::Outcome::Failed:
        return failed(QStringLiteral("не удалось прочитать файл «%1»: %2").arg(shown, read.reason));
    case platform::FileRead::Outcome::Read:
        break;
    }
    SentMark mark;
    for (QString line : QString::fromUtf8(read.bytes).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("sent_file")) {
            const QStringList f = value.split(u' ', Qt::SkipEmptyParts);
            if (f.size() != 6)
                continue; // not the program's: the file is read whole again
            FileMark file;
            file.identity = f[0];
            file.firstRecord = f[1];
            file.handled = f[2].toInt();
            file.lastHandled = f[3];
            bool sizeRead = false;
            bool changedRead = false;
            file.size = f[4].toLongLong(&sizeRead);
            file.changedNs = f[5].toLongLong(&changedRead);
            if (!sizeRead || !changedRead)
                file.size = -1;
            if (isRecordId(file.firstRecord) && file.handled > 0 && isRecordId(file.lastHandled))
                mark.files.push_back(file);
        } else if (key == QLatin1String("set_aside")) {
            const QStringList f = value.split(u' ');
            if (f.size() < 4 || !isRecordId(f[0]) || !isRecordId(f[1]))
                continue;
            mark.setAside.push_back(
                {f[0], f[1], f[2] == QLatin1String("server"), QStringList(f.mid(3)).join(u' ')});
        } else if (key == QLatin1String("last_sent")) {
            mark.lastSent = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        } else if (key == QLatin1String("last_error")) {
            mark.lastError = value;
        } else if (key == QLatin1String("file")) {
            mark.oldFile = value.trimmed();
        } else if (key == QLatin1String("last_record")) {
            mark.oldLastRecord = value.trimmed();
        }
    }
    return mark;
}

QByteArray markText(const SentMark& mark) {
    const QString comment =
        QStringLiteral("Общий журнал: до какой записи каждого файла журнала записи этой станции уже в базе\n"
                       "данных, и какие строки отложены. Файл ведёт программа; удалённый, он только\n"
                       "заставит отправить записи ещё раз.");
    QList<QPair<QString, QString>> pairs;
    for (const FileMark& file : mark.files)
        if (file.handled > 0)
            pairs.append({QStringLiteral("sent_file"),
                          QStringLiteral("%1 %2 %3 %4 %5 %6")
                              .arg(file.identity.isEmpty() ? QStringLiteral("-") : file.identity)
                              .arg(file.firstRecord)
                              .arg(file.handled)
                              .arg(file.lastHandled)
                              .arg(file.size)
                              .arg(file.changedNs)});
    for (const SetAsideMark& row : mark.setAside)
        pairs.append({QStringLiteral("set_aside"),
                      QStringLiteral("%1 %2 %3 %4")
                          .arg(row.firstRecord, row.recordId,
                               row.byServer ? QStringLiteral("server") : QStringLiteral("station"),
                               oneLine(row.reason))});
    pairs.append({QStringLiteral("last_sent"),
                  mark.lastSent.isValid() ? journal::timestamp(mark.lastSent) : QString()});
    pairs.append({QStringLiteral("last_error"), oneLine(mark.lastError)});
    return platform::keyValueText(comment, pairs);
}

core::Result<void> writeMark(const QString& programFolder, const SentMark& mark) {
    return platform::writeFileWhole(markFile(programFolder), markText(mark));
}

QString checkRecord(const QStringList& values) {
    // The time as the journal writes it, and a time that exists: a spreadsheet that saved the file
    // again may have written it its own way ("18.12.2026 01:29:08"), a hand edit an impossible one.
    const QString time = values.value(journal::TimeColumn);
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2}$"));
    const QDateTime parsed = QDateTime::fromString(time, Qt::ISODate);
    if (!form.match(time).hasMatch() || !parsed.isValid() || journal::timestamp(parsed) != time)
        return time.isEmpty() ? QStringLiteral("нет даты и времени")
                              : QStringLiteral("дата и время «%1» записаны не так, как их пишет журнал "
                                               "(ГГГГ-ММ-ДДTчч:мм:сс+чч:мм), или такого времени нет")
                                    .arg(time);
    return {};
}

core::Result<Queue> readQueue(const QString& programFolder, const SentMark& mark) {
    Queue queue;
    queue.mark.lastSent = mark.lastSent;
    queue.mark.lastError = mark.lastError;
    std::vector<bool> markUsed(mark.files.size(), false);
    for (const QString& name : journal::journalFiles(programFolder)) {
        const QString path = QDir(programFolder).filePath(name);
        // Looked at before it is read: records appended after the look are read, never passed over.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue; // moved aside since the folder was listed: the next pass finds it under its new name
        const QString identity = QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));

        // A file whose every record was handled, unchanged since: not read again.
        bool unchanged = false;
        for (std::size_t m = 0; m < mark.files.size() && !unchanged; ++m) {
            const FileMark& file = mark.files[m];
            if (!markUsed[m] && file.size >= 0 && file.identity == identity && file.size == st.st_size &&
                file.changedNs == changedNs(st)) {
                markUsed[m] = true;
                queue.mark.files.push_back(file);
                unchanged = true;
            }
        }
        if (unchanged) {
            queue.seen.push_back({qint64(st.st_size), changedNs(st), queue.mark.files.back().handled});
            continue;
        }

        const platform::FileRead file = platform::readRegularFile(path, journal::kReadLimit);
        if (file.outcome == platform::FileRead::Outcome::Missing)
            continue;
        if (file.outcome != platform::FileRead::Outcome::Read)
            return core::Failure{
                QStringLiteral("Не удалось открыть файл журнала «%1»%2.")
                    .arg(QDir::toNativeSeparators(path),
                         file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason)};
        // Whole records only: a row a crash cut short has no record to send.
        const auto read = journal::parseJournal(name, file.bytes);
        if (!read)
            return core::Failure{read.error()};
        std::vector<const journal::ReadRecord*> rows;
        for (const journal::ReadRecord& row : read->records)
            if (isRecordId(row.values.value(journal::RecordIdColumn)))
                rows.push_back(&row);
        if (rows.empty())
            continue;
        const auto idAt = [&rows](std::size_t i) { return rows[i]->values.value(journal::RecordIdColumn); };
        const QString firstRecord = idAt(0);

        // The file's mark: by its first record, the one of the same identity first (a copy of the file
        // beside it has the same first record); trusted where its last record handled is found.
        int handled = 0;
        std::optional<std::size_t> found;
        for (int pass = 0; pass < 2 && !found; ++pass)
            for (std::size_t m = 0; m < mark.files.size() && !found; ++m)
                if (!markUsed[m] && mark.files[m].firstRecord == firstRecord &&
                    (pass == 1 || mark.files[m].identity == identity))
                    found = m;
        if (found) {
            markUsed[*found] = true;
            const FileMark& marked = mark.files[*found];
            if (marked.handled <= int(rows.size()) &&
                idAt(std::size_t(marked.handled - 1)) == marked.lastHandled) {
                handled = marked.handled;
            } else {
                // Rows taken out or put in by hand before it: the record itself says how far.
                for (std::size_t i = rows.size(); i-- > 0;)
                    if (idAt(i) == marked.lastHandled) {
                        handled = int(i) + 1;
                        break;
                    }
            }
        } else if (!mark.oldFile.isEmpty() && mark.oldFile == identity && mark.files.empty()) {
            // The mark of the form before: this file up to its last record sent. The other files are
            // queued whole once: that mark could leave a file behind it that was never sent.
            for (std::size_t i = rows.size(); i-- > 0;)
                if (idAt(i) == mark.oldLastRecord) {
                    handled = int(i) + 1;
                    break;
                }
        }

        QHash<QString, const SetAsideMark*> setAside; // the file's rows set aside, by record id
        for (const SetAsideMark& a : mark.setAside)
            if (a.firstRecord == firstRecord)
                setAside.insert(a.recordId, &a);
        bool anySetAside = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QString id = idAt(i);
            const SetAsideMark* aside = setAside.value(id, nullptr);
            if (int(i) < handled && !aside)
                continue;
            QueuedRecord queued;
            queued.values = rows[i]->values;
            while (queued.values.size() < journal::ColumnCount)
                queued.values << QString();
            queued.file = name;
            queued.line = rows[i]->line;
            queued.index = int(i);
            queued.firstRecord = firstRecord;
            queued.identity = identity;
            queued.named = aside != nullptr;
            queued.reason = checkRecord(queued.values);
            if (queued.reason.isEmpty() && aside && aside->byServer) {
                queued.byServer = true; // tried again by the next pass
                queued.reason = aside->reason;
            }
            queued.markAt = queue.mark.files.size();
            // A row mended since keeps its place among those set aside until it is sent: it is before
            // its file's mark.
            if (!queued.reason.isEmpty() || aside) {
                anySetAside = true;
                queue.mark.setAside.push_back(
                    queued.reason.isEmpty() ? *aside
                                            : SetAsideMark{firstRecord, id, queued.byServer, queued.reason});
            }
            queue.records.push_back(std::move(queued));
        }
        FileMark marked;
        marked.identity = identity;
        marked.firstRecord = firstRecord;
        marked.handled = handled;
        marked.lastHandled = handled > 0 ? idAt(std::size_t(handled - 1)) : QString();
        if (handled == int(rows.size()) && !anySetAside) {
            marked.size = st.st_size;
            marked.changedNs = changedNs(st);
        }
        queue.mark.files.push_back(marked);
        queue.seen.push_back({qint64(st.st_size), changedNs(st), int(rows.size())});
    }
    return queue;
}

core::Result<std::vector<QueuedRecord>> queuedRecords(const QString& programFolder, const SentMark& mark) {
    auto queue = readQueue(programFolder, mark);
    if (!queue)
        return core::Failure{queue.error()};
    std::vector<QueuedRecord> pending;
    for (QueuedRecord& record : queue.value().records)
        if (record.reason.isEmpty())
            pending.push_back(std::move(record));
    return pending;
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
