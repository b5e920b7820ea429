#include "due.h"

#include "device/frames.h"
#include "journal/record.h"
#include "journal/searchkey.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "records/duerecords.h"
#include "records/setting.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace kalibr::operations {

namespace {

// One accepted calibration write, as far as the list needs it.
struct Write {
    QString vin;
    QString vrn;
    QString nextCalibration;
    QDateTime time;   // the database's; this station's is read from timeText when the vehicle is due
    QString timeText; // the journal's time stamp
    QString station;
    QString recordId;
    QString keptJob;
};

// A vehicle's latest accepted write and the VRN of the one before it (null when there was none).
struct Latest {
    Write write;
    QString previousVrn;
    QDateTime notifiedAt; // the latest letter that named the vehicle after this write
    // The kept job's lines, read only for a vehicle that is due; nothing when none can be had.
    // The kept job: in the database (another station's: its owner's lines read there), or its file in
    // this station's jobs/ (write.keptJob).
    bool fromDatabase = false;
    bool jobInDatabase = false;
    QString owner;
    QString ownerAddress;
};

// The journal writes the next calibration as dd.MM.yyyy; anything else names no day.
QDate dueDate(const QString& text) {
    if (text.size() != 10 || text[2] != u'.' || text[5] != u'.')
        return {};
    // Read digit by digit: the format parser's cost, paid for every vehicle, was most of the list's.
    const auto number = [&text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    if (day < 0 || month < 0 || year < 0)
        return {};
    return QDate(year, month, day); // null when there is no such day
}

struct KeyHash {
    std::size_t operator()(const QString& key) const noexcept { return qHash(key); }
};
using Notices = std::unordered_map<QString, std::vector<QDateTime>, KeyHash>;

void addNotice(Notices& notices, const QString& vins, const QDateTime& time) {
    if (!time.isValid())
        return;
    for (const QString& vin : journal::noticeNumbers(vins))
        if (const QString key = journal::searchKey(vin); !key.isEmpty())
            notices[key].push_back(time);
}

std::optional<QStringList> localJob(const QString& programFolder, const QString& name);

// A line of another station's kept job as a settings file's line may be: no control character, no
// longer than an edit holds; else nothing of it is taken.
QString plainText(const QString& text) {
    if (text.size() > 32767)
        return {};
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    return text;
}

// The vehicles of the latest writes that are due within the days asked for, their owners and notices.
DueList finish(std::vector<Latest> latest, const QString& programFolder, const QDate& today, int withinDays) {
    DueList list;
    list.today = today;
    list.withinDays = withinDays;
    for (Latest& l : latest) {
        Write& w = l.write;
        const QDate due = dueDate(w.nextCalibration);
        if (!due.isValid()) {
            list.messages << QStringLiteral(
                                 "У последней записи калибровки VIN «%1» дата следующей калибровки "
                                 "«%2» не читается как дата: автомобиль в список не вошёл.")
                                 .arg(w.vin, w.nextCalibration);
            continue;
        }
        const qint64 daysLeft = today.daysTo(due);
        if (daysLeft > withinDays)
            continue;
        DueVehicle v;
        v.vin = w.vin;
        v.vrn = w.vrn;
        if (!l.previousVrn.isNull() && journal::searchKey(l.previousVrn) != journal::searchKey(w.vrn))
            v.previousVrn = l.previousVrn;
        v.dueOn = due;
        v.daysLeft = int(daysLeft);
        if (!w.time.isValid())
            w.time = QDateTime::fromString(w.timeText, Qt::ISODate);
        v.lastCalibratedAt = w.time;
        v.station = w.station;
        v.recordId = w.recordId;
        v.keptJob = w.keptJob;
        if (l.fromDatabase) {
            v.jobKept = v.jobInDatabase = l.jobInDatabase;
            v.owner = plainText(l.owner).trimmed();
            v.ownerAddress = plainText(l.ownerAddress).trimmed();
        } else if (auto lines = localJob(programFolder, w.keptJob)) {
            v.jobKept = true;
            v.jobLines = std::move(*lines);
            v.owner = v.jobLines.value(settings::Owner).trimmed();
            v.ownerAddress = v.jobLines.value(settings::OwnerAddress).trimmed();
        }
        if (l.notifiedAt.isValid())
            v.notifiedOn = l.notifiedAt.toLocalTime().date();
        list.vehicles.push_back(std::move(v));
    }
    std::sort(list.vehicles.begin(), list.vehicles.end(), [](const DueVehicle& a, const DueVehicle& b) {
        if (a.dueOn != b.dueOn)
            return a.dueOn < b.dueOn;
        if (a.vrn != b.vrn)
            return a.vrn < b.vrn;
        return a.vin < b.vin;
    });
    return list;
}

bool plainJobName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

// The kept job of this station's record, read as "Открыть" reads one.
std::optional<QStringList> localJob(const QString& programFolder, const QString& name) {
    if (!plainJobName(name))
        return std::nullopt;
    const QString path = QDir(programFolder).filePath(QStringLiteral("jobs/") + name);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const settings::CheckResult read = settings::readJobFile(path);
    if (!read)
        return std::nullopt;
    return *read;
}

QDateTime fromEpochText(const QString& seconds) {
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    if (!ok)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(value * 1000.0 + 0.5)).toLocalTime();
}

// The server copies the owner's two lines from each kept job by their numbers: the job's format's.
static_assert(records::kDueOwnerJobLine == settings::Owner + 1 &&
              records::kDueOwnerAddressJobLine == settings::OwnerAddress + 1);

// The list from the database; a problem when it could not be read.
std::optional<DueList> databaseList(const QString& setting, const QDate& today, int withinDays,
                                    const platform::StopToken& stop, QString* problem) {
    const auto deadline = records::Clock::now() + records::kConnectLimit + 2 * records::kStatementLimit;
    // The database's own waits are bounded by the deadline; a stop is looked at before it is asked.
    if (stop.stopRequested()) {
        *problem = QStringLiteral("Остановлено.");
        return std::nullopt;
    }
    const records::DueRows rows =
        records::dueRows(setting, today.addDays(withinDays),
                         journal::operationName(journal::Operation::OwnerNotice), deadline);
    if (rows.problem) {
        *problem = rows.problem->text();
        return std::nullopt;
    }
    QStringList refused;
    std::vector<Latest> latest;
    for (const records::LatestCalibration& row : rows.latest) {
        // Another station computed the key: a row whose key is not its VIN's is not taken.
        if (journal::searchKey(row.vin) != row.vinKey || row.vinKey.isEmpty()) {
            refused << row.recordId;
            continue;
        }
        Latest l;
        l.write.vin = row.vin;
        l.write.vrn = row.vrn;
        l.write.nextCalibration = row.nextCalibration;
        l.write.time = fromEpochText(row.recordedAt);
        l.write.station = row.station;
        l.write.recordId = row.recordId;
        l.previousVrn = row.previousVrn;
        l.fromDatabase = true;
        l.jobInDatabase = row.jobKept;
        l.owner = row.owner;
        l.ownerAddress = row.ownerAddress;
        latest.push_back(std::move(l));
    }
    // A letter counts for this due date only when it came after the write that set it.
    Notices notices;
    for (const records::NoticeRow& row : rows.notices)
        addNotice(notices, row.vins, fromEpochText(row.recordedAt));
    for (Latest& l : latest)
        if (const auto told = notices.find(journal::searchKey(l.write.vin)); told != notices.end())
            for (const QDateTime& time : told->second)
                if (time > l.write.time && (!l.notifiedAt.isValid() || time > l.notifiedAt))
                    l.notifiedAt = time;
    DueList list = finish(std::move(latest), QString(), today, withinDays);
    list.fromDatabase = true;
    if (!refused.isEmpty())
        list.messages.prepend(
            QStringLiteral("Записи общего журнала, чей ключ VIN не совпадает с VIN, не учтены: %1.")
                .arg(refused.join(QStringLiteral(", "))));
    return list;
}

} // namespace

bool acceptedResult(const QString& result) {
    const QString accepted = device::writeAcceptedText();
    return result == accepted || result.endsWith(u'\n' + accepted);
}

DueList dueListOfRecords(const std::vector<journal::ReadRecord>& records, const QString& programFolder,
                         const QDate& today, int withinDays) {
    const QString calibration = journal::operationName(journal::Operation::CalibrationWrite);
    const QString notice = journal::operationName(journal::Operation::OwnerNotice);
    // One station's records, newest first, in the order they were appended: that order, not the time
    // stamps a clock set wrong may have given them, says which write came last and which letter after
    // it. The newest write of a VIN is met first, the previous one second; a letter met before a VIN's
    // newest write came after it.
    std::unordered_map<QString, std::size_t, KeyHash> index;
    std::vector<Latest> latest;
    std::vector<bool> previousSeen;
    latest.reserve(records.size() / 8);
    std::unordered_map<QString, QString, KeyHash> letters; // VIN key: the newest letter's time stamp
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const QStringList& r = record->values;
        const QString operation = r.value(journal::OperationColumn);
        if (operation == notice) {
            for (const QString& vin : journal::noticeNumbers(r.value(journal::VinColumn)))
                if (const QString key = journal::searchKey(vin); !key.isEmpty() && !index.count(key))
                    letters.try_emplace(key, r.value(journal::TimeColumn));
            continue;
        }
        if (operation != calibration || !acceptedResult(r.value(journal::ResultColumn)))
            continue;
        const QString key = journal::searchKey(r.value(journal::VinColumn));
        if (key.isEmpty())
            continue;
        const auto [at, fresh] = index.try_emplace(key, latest.size());
        if (fresh) {
            Latest l;
            l.write = {r.value(journal::VinColumn),
                       r.value(journal::VrnColumn),
                       r.value(journal::NextCalibrationColumn),
                       QDateTime(),
                       r.value(journal::TimeColumn),
                       r.value(journal::StationColumn),
                       r.value(journal::RecordIdColumn),
                       r.value(journal::KeptJobColumn)};
            if (const auto told = letters.find(key); told != letters.end())
                l.notifiedAt = QDateTime::fromString(told->second, Qt::ISODate);
            latest.push_back(std::move(l));
            previousSeen.push_back(false);
        } else if (!previousSeen[at->second]) {
            const QString vrn = r.value(journal::VrnColumn);
            latest[at->second].previousVrn = vrn.isNull() ? QStringLiteral("") : vrn;
            previousSeen[at->second] = true;
        }
    }
    return finish(std::move(latest), programFolder, today, withinDays);
}

DueList dueList(const DueRequest& request, const platform::StopToken& stop) {
    const QDate today = request.today.isValid() ? request.today : platform::today();
    QStringList said;
    if (request.allStations) {
        const auto setting = records::databaseSetting();
        if (!setting || setting->isEmpty()) {
            said << (setting ? QStringLiteral("Общий журнал не назначен; показаны записи этой станции.")
                             : setting.error());
        } else {
            QString problem;
            if (auto list = databaseList(*setting, today, request.withinDays, stop, &problem))
                return std::move(*list);
            said << QStringLiteral("%1 Показаны записи этой станции.").arg(problem);
        }
    }
    journal::ColumnSet columns;
    for (int c : {journal::TimeColumn, journal::OperationColumn, journal::VinColumn, journal::VrnColumn,
                  journal::NextCalibrationColumn, journal::ResultColumn, journal::RecordIdColumn,
                  journal::StationColumn, journal::KeptJobColumn})
        columns.set(std::size_t(c));
    const QString folder = platform::programFolder();
    std::vector<journal::TornRow> torn;
    const auto rows = journal::readJournal(folder, {}, &torn, columns);
    if (!rows) {
        DueList failed;
        failed.today = today;
        failed.withinDays = request.withinDays;
        failed.failure = rows.error();
        failed.messages = said;
        return failed;
    }
    // A row a crash cut short is named, as the journal's listing names it.
    for (const journal::TornRow& row : torn)
        said << journal::tornRowWarning(row);
    DueList list = dueListOfRecords(*rows, folder, today, request.withinDays);
    list.messages = said + list.messages;
    return list;
}

bool dueVehicleMatches(const DueVehicle& v, const QString& text) {
    if (text.trimmed().isEmpty())
        return true;
    return journal::numberContains(v.vrn, text) || journal::numberContains(v.vin, text) ||
           (!v.previousVrn.isEmpty() && journal::numberContains(v.previousVrn, text)) ||
           v.owner.contains(text.trimmed(), Qt::CaseInsensitive) ||
           v.ownerAddress.contains(text.trimmed(), Qt::CaseInsensitive);
}

QStringList dueColumnNames() {
    return {QStringLiteral("Срок калибровки"),
            QStringLiteral("Осталось дней"),
            QStringLiteral("Госномер (VRN)"),
            QStringLiteral("Прежний госномер"),
            QStringLiteral("VIN"),
            QStringLiteral("Владелец"),
            QStringLiteral("Адрес владельца"),
            QStringLiteral("Последняя калибровка"),
            QStringLiteral("Станция"),
            QStringLiteral("Уведомлён")};
}

QStringList dueCells(const DueVehicle& v) {
    return {v.dueOn.toString(Qt::ISODate),
            QString::number(v.daysLeft),
            v.vrn,
            v.previousVrn,
            v.vin,
            v.owner,
            v.ownerAddress,
            journal::timestamp(v.lastCalibratedAt),
            v.station,
            v.notifiedOn.isValid() ? v.notifiedOn.toString(Qt::ISODate) : QString()};
}

} // namespace kalibr::operations
