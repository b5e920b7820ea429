#include "sender.h"

#include "journal/record.h"
#include "journal/searchkey.h"
#include "journal/station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/columns.h"
#include "records/queue.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QDir>

#include <algorithm>

namespace kalibr::records {

namespace {

// The columns the journal does not have, after those it has.
constexpr std::array<const char*, 5> kOtherColumns = {"station_id", "job", "vrn_key", "vin_key",
                                                      "tachograph_key"};
constexpr int kParametersPerRecord = journal::ColumnCount + int(kOtherColumns.size());

QByteArray insertStatement(int records) {
    QByteArray sql = "INSERT INTO kalibr_record (";
    for (const char* column : kJournalColumns)
        sql += QByteArray(column) + ", ";
    for (const char* column : kOtherColumns)
        sql += QByteArray(column) + (column == kOtherColumns.back() ? ")" : ", ");
    sql += " VALUES ";
    int n = 1;
    for (int r = 0; r < records; ++r) {
        sql += r == 0 ? "(" : ", (";
        for (int c = 0; c < kParametersPerRecord; ++c)
            sql += (c == 0 ? "$" : ", $") + QByteArray::number(n++);
        sql += ")";
    }
    sql += " ON CONFLICT (record_id) DO NOTHING";
    return sql;
}

// A text as a statement's parameter. PostgreSQL's text holds any character but U+0000, which would
// also end the parameter early; it goes as U+FFFD.
// An empty text is an empty parameter, never SQL NULL.
QByteArray parameter(const QString& text) {
    QByteArray bytes =
        text.contains(QChar(0)) ? QString(text).replace(QChar(0), QChar(0xFFFD)).toUtf8() : text.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

// The kept job's lines as its file holds them, each ended by CR LF, with the GSM login and password
// masked as the journal masks them: every station reads the shared records, the operator's credentials
// stay on this one. Null when the record names no job or the file cannot be read (the record goes all
// the same). Only a plain name in jobs/ is read: a row edited to name another file sends nothing of it.
QByteArray keptJobText(const QString& programFolder, const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return {};
    const platform::FileRead read = platform::readRegularFile(
        QDir(programFolder).filePath(QStringLiteral("jobs/") + name), settings::kMaxFileBytes);
    if (read.outcome != platform::FileRead::Outcome::Read)
        return {};
    QStringList lines = settings::decodeLines(read.bytes);
    if (lines.size() > settings::ConnectionString)
        lines[settings::ConnectionString] = journal::maskConnectionString(lines[settings::ConnectionString]);
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return parameter(text);
}

QString lastErrorText(const Problem& problem) {
    return problem.detail.isEmpty() ? problem.text()
                                    : problem.text() + QStringLiteral(" (") + problem.detail + u')';
}

} // namespace

PassResult sendQueued(const Place& place, Clock::time_point deadline, const std::atomic<bool>* stop) {
    PassResult result;
    const auto setting = databaseSetting(place.configFolder);
    if (!setting) {
        result.databaseNamed = true;
        result.problem = Problem{ProblemKind::BadSetting, setting.error()};
        return result;
    }
    if (setting->isEmpty())
        return result;
    result.databaseNamed = true;

    auto lock = QueueLock::take(place.programFolder, deadline, stop);
    const auto markRead = readMark(place.programFolder);
    if (!markRead) {
        result.problem = Problem{ProblemKind::Refused, markRead.error()};
        return result;
    }
    SentMark mark = *markRead;
    const auto queued = queuedRecords(place.programFolder, mark);
    if (!queued) {
        result.problem = Problem{ProblemKind::Refused, queued.error()};
        return result;
    }
    result.pending = int(queued->size());
    if (!lock) {
        result.queueBusy = true;
        return result;
    }
    if (queued->empty())
        return result;

    const auto failed = [&](const Problem& problem) {
        mark.lastError = lastErrorText(problem);
        (void)writeMark(place.programFolder, mark);
        result.problem = problem;
        return result;
    };
    const auto station = journal::stationId(place.configFolder);
    if (!station)
        return failed(Problem{ProblemKind::Refused, station.error()});

    Connection connection =
        Connection::open(connectionString(*setting), std::min(deadline, Clock::now() + kConnectLimit), stop);
    if (!connection.ok())
        return failed(*connection.problem());
    const auto statementDeadline = [deadline] { return std::min(deadline, Clock::now() + kStatementLimit); };

    for (std::size_t at = 0; at < queued->size(); at += kBatchSize) {
        const std::size_t count = std::min<std::size_t>(kBatchSize, queued->size() - at);
        std::vector<QByteArray> parameters;
        parameters.reserve(count * kParametersPerRecord);
        for (std::size_t i = at; i < at + count; ++i) {
            const QStringList& v = (*queued)[i].values;
            for (int c = 0; c < journal::ColumnCount; ++c)
                parameters.push_back(c == journal::KeptJobColumn && v[c].isEmpty() ? QByteArray()
                                                                                   : parameter(v[c]));
            parameters.push_back(station->toUtf8());
            parameters.push_back(keptJobText(place.programFolder, v[journal::KeptJobColumn]));
            parameters.push_back(parameter(journal::searchKey(v[journal::VrnColumn])));
            parameters.push_back(parameter(journal::searchKey(v[journal::VinColumn])));
            parameters.push_back(parameter(journal::searchKey(v[journal::TachographNumberColumn])));
        }
        // One transaction a batch: the mark moves only past records the database confirmed. When the
        // answer to COMMIT is lost, the batch is sent again next time and the database keeps each
        // record once.
        if (!connection.run("BEGIN", {}, statementDeadline(), stop) ||
            !connection.run(insertStatement(int(count)), parameters, statementDeadline(), stop) ||
            !connection.run("COMMIT", {}, statementDeadline(), stop))
            return failed(*connection.problem());
        const QueuedRecord& last = (*queued)[at + count - 1];
        mark.file = last.file;
        mark.lastRecordId = last.values[journal::RecordIdColumn];
        mark.lastSent = platform::now();
        mark.lastError.clear();
        if (auto written = writeMark(place.programFolder, mark); !written)
            return failed(Problem{ProblemKind::Refused, written.error()});
        result.sent += int(count);
        result.pending -= int(count);
    }
    return result;
}

Status status(const Place& place) {
    Status s;
    const auto setting = databaseSetting(place.configFolder);
    if (!setting) {
        s.readError = setting.error();
        return s;
    }
    s.database = setting->isEmpty() ? QString() : shownSetting(*setting);
    const auto mark = readMark(place.programFolder);
    if (!mark) {
        s.readError = mark.error();
        return s;
    }
    s.lastSent = mark->lastSent;
    s.lastError = mark->lastError;
    if (setting->isEmpty())
        return s;
    const auto queued = queuedRecords(place.programFolder, *mark);
    if (!queued)
        s.readError = queued.error();
    else
        s.pending = int(queued->size());
    return s;
}

bool anyQueued(const QStringList& recordIds, const Place& place) {
    const auto mark = readMark(place.programFolder);
    const auto queued = mark ? queuedRecords(place.programFolder, *mark)
                             : core::Result<std::vector<QueuedRecord>>(core::Failure{mark.error()});
    return !queued || std::any_of(queued->begin(), queued->end(), [&](const QueuedRecord& q) {
        return recordIds.contains(q.values[journal::RecordIdColumn]);
    });
}

Sender::Sender(Place place, std::chrono::milliseconds period) : place_(std::move(place)), period_(period) {}

Sender::~Sender() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Sender::setProblemHandler(std::function<void(const Problem&)> handler) {
    onProblem_ = std::move(handler);
}

void Sender::start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

int Sender::poke() {
    int pass = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        poked_ = true;
        pass = started_ + 1; // a pass begun already may have read the journal before the record
    }
    changed_.notify_all();
    return pass;
}

bool Sender::waitForPass(int pass, Clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return passes_ >= pass; });
}

bool Sender::end() {
    bool idle = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        idle = started_ == passes_; // the thread is waiting, and sees the stop before any other pass
    }
    changed_.notify_all();
    if (!thread_.joinable())
        return true;
    if (!idle) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

int Sender::passesDone() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return passes_;
}

bool Sender::waitForPasses(int count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return passes_ >= count; });
}

PassResult Sender::lastPass() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

void Sender::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait_for(lock, period_, [this] { return poked_ || stop_.load(); });
        if (stop_)
            return;
        poked_ = false;
        ++started_;
        lock.unlock();
        PassResult result = sendQueued(place_, Clock::now() + std::chrono::minutes(1), &stop_);
        lock.lock();
        std::optional<Problem> report;
        if (result.problem && result.problem->needsTheWorkshop()) {
            if (reported_ != result.problem->kind) {
                reported_ = result.problem->kind;
                report = result.problem;
            }
        } else if (!result.problem && !result.queueBusy) {
            reported_.reset();
        }
        last_ = std::move(result);
        ++passes_;
        changed_.notify_all();
        if (report && onProblem_) {
            lock.unlock();
            onProblem_(*report);
            lock.lock();
        }
    }
}

} // namespace kalibr::records
