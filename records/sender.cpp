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
#include <map>
#include <utility>

namespace kalibr::records {

namespace {

// The columns the journal does not have, after those it has.
constexpr std::array<const char*, 5> kOtherColumns = {"station_id", "job", "vrn_key", "vin_key",
                                                      "tachograph_key"};
constexpr int kParametersPerRecord = journal::ColumnCount + int(kOtherColumns.size());

QByteArray insertStatement(int records) {
    QByteArray sql = "INSERT INTO kalibr.kalibr_record (";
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

// The code with which the records' schema refuses a row whose station id another role already uses: a
// refusal of the whole station (a cloned disk), never of one row, so nothing is set aside for it.
constexpr char kStationOwnershipState[] = "KR001";

// Whether the server refused the rows for what one of them holds (a value of the wrong form, a check,
// a constraint: SQLSTATE classes 22 and 23), so that the others go once it is set aside.
bool refusedForARow(const Problem& problem) {
    const QByteArray& state = problem.sqlState;
    return problem.kind == ProblemKind::Refused && state != kStationOwnershipState &&
           (state.startsWith("22") || state.startsWith("23"));
}

SetAsideRow shownRow(const QueuedRecord& record) {
    return {record.file, record.line, record.reason};
}

// One pass's sending: the rows in transactions, a row the server refuses found by halving and set
// aside.
class Sending {
public:
    Sending(const Place& place, QString setting, QString station, Clock::time_point deadline,
            const std::atomic<bool>* stop)
        : place_(place), setting_(std::move(setting)), station_(std::move(station)), deadline_(deadline),
          stop_(stop) {}

    // Sends the rows in one transaction, or, when the server refuses one of them, each part of them
    // that it takes; the rows it refuses get the server's words in `refused`. A problem that is no
    // row's (the server away, no rights) ends the pass.
    std::optional<Problem> send(const std::vector<QueuedRecord*>& rows,
                                std::map<QueuedRecord*, QString>& refused) {
        if (rows.empty())
            return std::nullopt;
        if (!connection_.ok()) {
            connection_ = Connection::open(connectionString(setting_),
                                           std::min(deadline_, Clock::now() + kConnectLimit), stop_);
            if (!connection_.ok())
                return connection_.problem();
        }
        // One transaction a batch: the mark moves only past records the database confirmed. When the
        // answer to COMMIT is lost, the batch is sent again next time and the database keeps each
        // record once.
        if (connection_.run("BEGIN", {}, statementDeadline(), stop_) &&
            connection_.run(insertStatement(int(rows.size())), parameters(rows), statementDeadline(),
                            stop_) &&
            connection_.run("COMMIT", {}, statementDeadline(), stop_))
            return std::nullopt;
        const Problem problem = *connection_.problem();
        connection_ = Connection(); // unusable after a refusal: the next part connects anew
        if (!refusedForARow(problem))
            return problem;
        if (rows.size() == 1) {
            refused[rows.front()] = problem.detail.isEmpty() ? problem.text() : problem.detail;
            return std::nullopt;
        }
        const auto half = rows.begin() + std::ptrdiff_t(rows.size() / 2);
        if (auto failed = send({rows.begin(), half}, refused))
            return failed;
        return send({half, rows.end()}, refused);
    }

private:
    Clock::time_point statementDeadline() const {
        return std::min(deadline_, Clock::now() + kStatementLimit);
    }

    std::vector<QByteArray> parameters(const std::vector<QueuedRecord*>& rows) const {
        std::vector<QByteArray> parameters;
        parameters.reserve(rows.size() * kParametersPerRecord);
        for (const QueuedRecord* row : rows) {
            const QStringList& v = row->values;
            for (int c = 0; c < journal::ColumnCount; ++c)
                parameters.push_back(c == journal::KeptJobColumn && v[c].isEmpty() ? QByteArray()
                                                                                   : parameter(v[c]));
            parameters.push_back(station_.toUtf8());
            parameters.push_back(keptJobText(place_.programFolder, v[journal::KeptJobColumn]));
            parameters.push_back(parameter(journal::searchKey(v[journal::VrnColumn])));
            parameters.push_back(parameter(journal::searchKey(v[journal::VinColumn])));
            parameters.push_back(parameter(journal::searchKey(v[journal::TachographNumberColumn])));
        }
        return parameters;
    }

    const Place& place_;
    const QString setting_;
    const QString station_;
    const Clock::time_point deadline_;
    const std::atomic<bool>* const stop_;
    Connection connection_;
};

// The record is handled (sent or set aside): its file's mark moves past it.
void moveMark(SentMark& mark, const QueuedRecord& record) {
    FileMark& file = mark.files[record.markAt];
    if (record.index >= file.handled) {
        file.handled = record.index + 1;
        file.lastHandled = record.values[journal::RecordIdColumn];
    }
}

std::vector<SetAsideMark>::iterator setAsideOf(SentMark& mark, const QueuedRecord& record) {
    return std::find_if(mark.setAside.begin(), mark.setAside.end(), [&](const SetAsideMark& a) {
        return a.firstRecord == record.firstRecord && a.recordId == record.values[journal::RecordIdColumn];
    });
}

} // namespace

QString setAsideWarning(const SetAsideRow& row) {
    return QStringLiteral("Общий журнал: запись журнала «%1», строка %2, не отправлена и отложена: %3. "
                          "Остальные записи отправляются; исправленная строка будет отправлена при следующей "
                          "отправке.")
        .arg(row.file)
        .arg(row.line)
        .arg(row.reason);
}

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
    auto queueRead = readQueue(place.programFolder, *markRead);
    if (!queueRead) {
        result.problem = Problem{ProblemKind::Refused, queueRead.error()};
        return result;
    }
    Queue& queue = queueRead.value();
    SentMark& mark = queue.mark;
    for (const QueuedRecord& record : queue.records)
        ++(record.reason.isEmpty() ? result.pending : result.setAside);
    if (!lock) {
        result.queueBusy = true;
        return result;
    }

    const auto failed = [&](const Problem& problem) {
        mark.lastError = lastErrorText(problem);
        (void)writeMark(place.programFolder, mark);
        result.problem = problem;
        return result;
    };
    // A row that cannot go is named once, as soon as it is found, whether the server answers or not.
    for (QueuedRecord& record : queue.records)
        if (!record.reason.isEmpty() && !record.named) {
            record.named = true;
            result.newlySetAside.push_back(shownRow(record));
        }

    // What goes: the pending records and those the server refused before, which it may take now.
    std::vector<QueuedRecord*> toSend;
    for (QueuedRecord& record : queue.records)
        if (record.reason.isEmpty() || record.byServer)
            toSend.push_back(&record);
    if (!toSend.empty()) {
        const auto station = journal::stationId(place.configFolder);
        if (!station)
            return failed(Problem{ProblemKind::BadSetting, station.error()});
        Sending sending(place, *setting, *station, deadline, stop);
        // In batches, in the queue's order; each batch's records and the rows set aside among them are
        // handled together, so a file's mark never moves past a record not yet handled.
        std::size_t handledUpTo = 0; // in queue.records
        for (std::size_t at = 0; at < toSend.size(); at += kBatchSize) {
            const std::vector<QueuedRecord*> batch(
                toSend.begin() + std::ptrdiff_t(at),
                toSend.begin() + std::ptrdiff_t(std::min(toSend.size(), at + kBatchSize)));
            std::map<QueuedRecord*, QString> refused;
            if (auto problem = sending.send(batch, refused))
                return failed(*problem);
            const std::size_t end = at + kBatchSize >= toSend.size()
                                        ? queue.records.size()
                                        : std::size_t(batch.back() - queue.records.data()) + 1;
            for (; handledUpTo < end; ++handledUpTo) {
                QueuedRecord& record = queue.records[handledUpTo];
                const bool tried = record.reason.isEmpty() || record.byServer;
                if (const auto r = refused.find(&record); r != refused.end()) {
                    const bool before = record.byServer;
                    record.byServer = true;
                    record.reason = QStringLiteral("сервер не принял запись: %1").arg(r->second);
                    if (auto kept = setAsideOf(mark, record); kept != mark.setAside.end())
                        *kept = {record.firstRecord, record.values[journal::RecordIdColumn], true,
                                 record.reason};
                    else
                        mark.setAside.push_back({record.firstRecord, record.values[journal::RecordIdColumn],
                                                 true, record.reason});
                    mark.files[record.markAt].size = -1;
                    if (!before) {
                        --result.pending;
                        ++result.setAside;
                        if (!std::exchange(record.named, true))
                            result.newlySetAside.push_back(shownRow(record));
                    }
                } else if (tried) {
                    if (auto kept = setAsideOf(mark, record); kept != mark.setAside.end())
                        mark.setAside.erase(kept);
                    ++result.sent;
                    --(record.byServer ? result.setAside : result.pending);
                    record.byServer = false;
                    record.reason.clear();
                }
                moveMark(mark, record);
            }
            if (result.sent > 0)
                mark.lastSent = platform::now();
            mark.lastError.clear();
            if (auto written = writeMark(place.programFolder, mark); !written)
                return failed(Problem{ProblemKind::Refused, written.error()});
        }
    }

    // The rows set aside by the station's check are handled too, and the files that are now wholly
    // handled are not read again until they change.
    for (const QueuedRecord& record : queue.records)
        moveMark(mark, record);
    for (std::size_t f = 0; f < mark.files.size(); ++f) {
        FileMark& file = mark.files[f];
        const bool anySetAside =
            std::any_of(mark.setAside.begin(), mark.setAside.end(),
                        [&](const SetAsideMark& a) { return a.firstRecord == file.firstRecord; });
        if (file.handled == queue.seen[f].records && !anySetAside) {
            file.size = queue.seen[f].size;
            file.changedNs = queue.seen[f].changedNs;
        }
    }
    if (markText(mark) != markText(*markRead))
        if (auto written = writeMark(place.programFolder, mark); !written)
            return failed(Problem{ProblemKind::Refused, written.error()});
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
    const auto queue = readQueue(place.programFolder, *mark);
    if (!queue) {
        s.readError = queue.error();
        return s;
    }
    for (const QueuedRecord& record : queue->records) {
        if (record.reason.isEmpty())
            ++s.pending;
        else
            s.setAside.push_back(shownRow(record));
    }
    return s;
}

bool anyQueued(const QStringList& recordIds, const Place& place) {
    const auto mark = readMark(place.programFolder);
    const auto queue =
        mark ? readQueue(place.programFolder, *mark) : core::Result<Queue>(core::Failure{mark.error()});
    return !queue || std::any_of(queue->records.begin(), queue->records.end(), [&](const QueuedRecord& q) {
        return recordIds.contains(q.values[journal::RecordIdColumn]);
    });
}

struct Sender::State {
    State(Place place, std::chrono::milliseconds period) : place(std::move(place)), period(period) {}

    const Place place;
    const std::chrono::milliseconds period;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool poked = true; // a pass at start
    int started = 0;   // passes begun
    int passes = 0;    // passes ended
    PassResult last;
    std::optional<ProblemKind> reported;
    // The handler is called, and the stop set by end(), under this lock: once end() has returned, the
    // handler (which reaches the window) is never called again.
    std::mutex handlerMutex;
    std::function<void(const Problem&)> onProblem;
};

Sender::Sender(Place place, std::chrono::milliseconds period)
    : state_(std::make_shared<State>(std::move(place), period)) {}

Sender::~Sender() {
    end();
}

void Sender::setProblemHandler(std::function<void(const Problem&)> handler) {
    const std::lock_guard<std::mutex> lock(state_->handlerMutex);
    state_->onProblem = std::move(handler);
}

void Sender::start() {
    if (!thread_.joinable() && !state_->stop)
        thread_ = std::thread([state = state_] { run(state); });
}

int Sender::poke() {
    int pass = 0;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->poked = true;
        pass = state_->started + 1; // a pass begun already may have read the journal before the record
    }
    state_->changed.notify_all();
    return pass;
}

bool Sender::waitForPass(int pass, Clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_until(lock, deadline, [&] { return state_->passes >= pass; });
}

bool Sender::end() {
    {
        const std::lock_guard<std::mutex> handler(state_->handlerMutex);
        state_->onProblem = nullptr;
    }
    bool idle = false;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        idle = state_->started == state_->passes; // waiting: it sees the stop before any other pass
    }
    state_->changed.notify_all();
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
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->passes;
}

bool Sender::waitForPasses(int count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->passes >= count; });
}

PassResult Sender::lastPass() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->last;
}

void Sender::run(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.changed.wait_for(lock, s.period, [&] { return s.poked || s.stop.load(); });
        if (s.stop)
            return;
        s.poked = false;
        ++s.started;
        lock.unlock();
        PassResult result = sendQueued(s.place, Clock::now() + std::chrono::minutes(1), &s.stop);
        lock.lock();
        std::optional<Problem> report;
        if (result.problem && result.problem->needsTheWorkshop()) {
            if (s.reported != result.problem->kind) {
                s.reported = result.problem->kind;
                report = result.problem;
            }
        } else if (!result.problem && !result.queueBusy) {
            s.reported.reset();
        }
        // Rows set aside are named once, by the pass that set them aside.
        std::optional<Problem> setAside;
        if (!result.newlySetAside.empty()) {
            QStringList named;
            for (const SetAsideRow& row : result.newlySetAside)
                named << setAsideWarning(row);
            setAside = Problem{ProblemKind::RowsSetAside, named.join(u'\n')};
        }
        s.last = std::move(result);
        ++s.passes;
        s.changed.notify_all();
        if (report || setAside) {
            lock.unlock();
            {
                const std::lock_guard<std::mutex> handler(s.handlerMutex);
                if (s.onProblem && !s.stop) {
                    if (report)
                        s.onProblem(*report);
                    if (setAside)
                        s.onProblem(*setAside);
                }
            }
            lock.lock();
        }
    }
}

} // namespace kalibr::records
