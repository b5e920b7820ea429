#include "due.h"

#include "device/frames.h"
#include "journal/record.h"
#include "journal/searchkey.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "records/duerecords.h"
#include "records/history.h"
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
    QDateTime time;
    QString station;
    QString recordId;
    QString keptJob;
};

// A vehicle's latest accepted write and the VRN of the one before it (null when there was none).
struct Latest {
    Write write;
    QString previousVrn;
    QDateTime previousTime;
    // The kept job's lines, read only for a vehicle that is due; nothing when none can be had.
    std::function<std::optional<QStringList>()> job;
};

// The journal writes the next calibration as dd.MM.yyyy; anything else names no day.
QDate dueDate(const QString& text) {
    if (text.size() != 10)
        return {};
    return QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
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

// The vehicles of the latest writes that are due within the days asked for, their owners and notices.
DueList finish(std::vector<Latest> latest, const Notices& notices, const QDate& today, int withinDays) {
    DueList list;
    list.today = today;
    list.withinDays = withinDays;
    for (Latest& l : latest) {
        const Write& w = l.write;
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
        v.lastCalibratedAt = w.time;
        v.station = w.station;
        v.recordId = w.recordId;
        v.keptJob = w.keptJob;
        if (l.job) {
            if (auto lines = l.job()) {
                v.jobKept = true;
                v.jobLines = std::move(*lines);
                v.owner = v.jobLines.value(settings::Owner).trimmed();
                v.ownerAddress = v.jobLines.value(settings::OwnerAddress).trimmed();
            }
        }
        // A letter counts for this due date only when it came after the write that set it.
        if (const auto told = notices.find(journal::searchKey(w.vin)); told != notices.end())
            for (const QDateTime& time : told->second)
                if (time > w.time && (!v.notifiedOn.isValid() || time.toLocalTime().date() > v.notifiedOn))
                    v.notifiedOn = time.toLocalTime().date();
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

// A kept job as the database holds it, checked as a settings file is: another station wrote it.
std::optional<QStringList> databaseJob(QString text) {
    if (text.isNull())
        return std::nullopt;
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    const settings::CheckResult checked = settings::check(text.split(QStringLiteral("\r\n")));
    if (!checked)
        return std::nullopt;
    return *checked;
}

QDateTime fromEpochText(const QString& seconds) {
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    if (!ok)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(value * 1000.0 + 0.5)).toLocalTime();
}

// The list from the database; a problem when it could not be read.
std::optional<DueList> databaseList(const QString& setting, const QDate& today, int withinDays,
                                    const platform::StopToken& stop, QString* problem) {
    const auto deadline = records::Clock::now() + records::kConnectLimit + 2 * records::kStatementLimit;
    // The database's own waits are bounded by the deadline; a stop is looked at before it is asked.
    if (stop.stopRequested()) {
        *problem = QStringLiteral("Остановлено.");
        return std::nullopt;
    }
    const records::DueRows rows = records::dueRows(
        setting, today.addDays(withinDays), journal::operationName(journal::Operation::CalibrationWrite),
        device::writeAcceptedText(), journal::operationName(journal::Operation::OwnerNotice), deadline);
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
        l.write = {row.vin,      row.vrn,  row.nextCalibration, fromEpochText(row.recordedAt), row.station,
                   row.recordId, QString()};
        l.previousVrn = row.previousVrn;
        l.job = [text = row.job] { return databaseJob(text); };
        latest.push_back(std::move(l));
    }
    Notices notices;
    for (const records::NoticeRow& row : rows.notices)
        addNotice(notices, row.vins, fromEpochText(row.recordedAt));
    DueList list = finish(std::move(latest), notices, today, withinDays);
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

DueList dueListOfRecords(const std::vector<QStringList>& records, const QString& programFolder,
                         const QDate& today, int withinDays) {
    const QString calibration = journal::operationName(journal::Operation::CalibrationWrite);
    const QString notice = journal::operationName(journal::Operation::OwnerNotice);
    std::unordered_map<QString, Latest, KeyHash> latest;
    Notices notices;
    for (const QStringList& r : records) {
        const QString& operation = r.at(journal::OperationColumn);
        if (operation == notice) {
            addNotice(notices, r.at(journal::VinColumn),
                      QDateTime::fromString(r.at(journal::TimeColumn), Qt::ISODate));
            continue;
        }
        if (operation != calibration || !acceptedResult(r.at(journal::ResultColumn)))
            continue;
        const QString key = journal::searchKey(r.at(journal::VinColumn));
        if (key.isEmpty())
            continue;
        Write w{r.at(journal::VinColumn),
                r.at(journal::VrnColumn),
                r.at(journal::NextCalibrationColumn),
                QDateTime::fromString(r.at(journal::TimeColumn), Qt::ISODate),
                r.at(journal::StationColumn),
                r.at(journal::RecordIdColumn),
                r.at(journal::KeptJobColumn)};
        auto [at, fresh] = latest.try_emplace(key);
        Latest& l = at->second;
        if (fresh) {
            l.write = std::move(w);
        } else if (w.time > l.write.time) {
            // The later write takes the vehicle; the one it replaces is the previous one.
            l.previousVrn = l.write.vrn.isNull() ? QStringLiteral("") : l.write.vrn;
            l.previousTime = l.write.time;
            l.write = std::move(w);
        } else if (l.previousVrn.isNull() || w.time > l.previousTime) {
            l.previousVrn = w.vrn.isNull() ? QStringLiteral("") : w.vrn;
            l.previousTime = w.time;
        }
    }
    std::vector<Latest> all;
    all.reserve(latest.size());
    for (auto& [key, l] : latest) {
        l.job = [programFolder, name = l.write.keptJob] { return localJob(programFolder, name); };
        all.push_back(std::move(l));
    }
    return finish(std::move(all), notices, today, withinDays);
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
    auto history = records::localHistory(folder, {}, columns);
    if (!history) {
        DueList failed;
        failed.today = today;
        failed.withinDays = request.withinDays;
        failed.failure = history.error();
        failed.messages = said;
        return failed;
    }
    std::vector<QStringList> rows;
    rows.reserve(history.value().size());
    for (records::HistoryEntry& entry : history.value())
        rows.push_back(std::move(entry.values));
    DueList list = dueListOfRecords(rows, folder, today, request.withinDays);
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
