#include "record.h"

#include "journal/chain.h"
#include "journal/station.h"
#include "platform/clock.h"

#include <QUuid>

namespace kalibr::journal {

namespace {

Record stamped(Operation operation, const DeviceContext& device, const QString& result) {
    Record record;
    record.time = platform::now();
    record.operation = operation;
    record.device = device;
    record.result = result;
    record.recordId = newRecordId();
    record.station = stationName();
    record.user = userLogin();
    return record;
}

// A plain number after a sign: digits, optionally in groups joined by ".", "," or ":" ("-3", "+03:00",
// "-12,5"). A spreadsheet takes such a cell as a number or a time, never as a formula.
bool isSignedPlainNumber(QStringView field) {
    if (field.size() < 2 || (field[0] != u'+' && field[0] != u'-'))
        return false;
    bool digitBefore = false;
    for (qsizetype i = 1; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c >= u'0' && c <= u'9') {
            digitBefore = true;
        } else if ((c == u'.' || c == u',' || c == u':') && digitBefore && i + 1 < field.size()) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

bool needsQuotes(const QString& field) {
    for (QChar c : field)
        if (c == u';' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

} // namespace

Record calibrationWriteRecord(const DeviceContext& device, const CalibrationValues& values,
                              const QString& result) {
    Record record = stamped(Operation::CalibrationWrite, device, result);
    record.calibration = values;
    return record;
}

Record gsmWriteRecord(const DeviceContext& device, const GsmValues& values, const QString& result) {
    Record record = stamped(Operation::GsmWrite, device, result);
    record.gsm = values;
    record.gsm.connectionString = maskConnectionString(values.connectionString);
    return record;
}

Record searchRecord(const DeviceContext& device, const QString& foundPort, const QString& result) {
    Record record = stamped(Operation::Search, device, result);
    record.foundPort = foundPort;
    return record;
}

Record ownerNoticeRecord(const QStringList& vins, const QStringList& vrns, const QString& letterFile) {
    Record record = stamped(Operation::OwnerNotice, {}, letterFile);
    record.calibration.vin = vins.join(noticeSeparator());
    record.calibration.vrn = vrns.join(noticeSeparator());
    return record;
}

QString noticeSeparator() {
    return QStringLiteral(", ");
}

QStringList noticeNumbers(const QString& cell) {
    QStringList numbers;
    for (const QString& part : cell.split(u',', Qt::SkipEmptyParts))
        if (const QString number = part.trimmed(); !number.isEmpty())
            numbers << number;
    return numbers;
}

QString operationName(Operation operation) {
    switch (operation) {
    case Operation::CalibrationWrite:
        return QStringLiteral("Запись калибровки");
    case Operation::GsmWrite:
        return QStringLiteral("Запись настроек GSM");
    case Operation::Search:
        return QStringLiteral("Поиск тахографа");
    case Operation::OwnerNotice:
        return QStringLiteral("Уведомление владельца");
    }
    return {};
}

QString timestamp(const QDateTime& time) {
    // Written out by hand: Qt's ISO form says "Z" for a zero offset, and the column should look the same in
    // every row of a workshop's file.
    const int offset = time.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString newRecordId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList columnNamesBeforeIdentity() {
    return columnNames().mid(0, kFirstIdentityColumn);
}

QStringList columnNames() {
    return {
        QStringLiteral("Дата и время"),
        QStringLiteral("Операция"),
        QStringLiteral("COM-порт"),
        QStringLiteral("Устройство"),
        QStringLiteral("Номер тахографа"),
        QStringLiteral("Номер блока СКЗИ"),
        QStringLiteral("VIN"),
        QStringLiteral("Госномер"),
        QStringLiteral("Страна"),
        QStringLiteral("W"),
        QStringLiteral("K"),
        QStringLiteral("L"),
        QStringLiteral("Размер шин"),
        QStringLiteral("Скорость"),
        QStringLiteral("Одометр"),
        QStringLiteral("Следующая калибровка"),
        QStringLiteral("Сдвиг времени"),
        QStringLiteral("Номер мастерской"),
        QStringLiteral("Номер СКЗИ в перечне"),
        QStringLiteral("IP адрес"),
        QStringLiteral("Порт сервера"),
        QStringLiteral("Строка подключения"),
        QStringLiteral("Интервал передачи"),
        QStringLiteral("Интервал хранения"),
        QStringLiteral("Найденный порт"),
        QStringLiteral("Результат"),
        QStringLiteral("Идентификатор записи"),
        QStringLiteral("Станция"),
        QStringLiteral("Пользователь"),
        QStringLiteral("Сохранённое задание"),
    };
}

QStringList fields(const Record& r) {
    const CalibrationValues& c = r.calibration;
    const GsmValues& g = r.gsm;
    return {
        timestamp(r.time),
        operationName(r.operation),
        r.device.port,
        r.device.devicePath,
        r.device.tachographNumber,
        r.device.skziBlockNumber,
        c.vin,
        c.vrn,
        c.country,
        c.w,
        c.k,
        c.l,
        c.tyreSize,
        c.speed,
        c.odometer,
        c.nextCalibration,
        c.timeShift,
        c.workshopNumber,
        c.skziListNumber,
        g.ip,
        g.port,
        g.connectionString,
        g.transferInterval,
        g.storageInterval,
        r.foundPort,
        r.result,
        r.recordId,
        r.station,
        r.user,
        r.keptJob,
    };
}

QByteArray csvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u';';
        // The usual defence: a leading apostrophe makes the spreadsheet show the cell as text.
        const QString field = guardedWithApostrophe(fields[i]) ? u'\'' + fields[i] : fields[i];
        if (needsQuotes(field))
            line += u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            line += field;
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

QByteArray csvFileStart() {
    return QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(fileColumnNames());
}

// Whether a spreadsheet could take the cell for a formula: it starts with "=", "@", a tab, a CR, or a
// sign that is not part of a plain number. The VRN, addresses and GSM texts are typed or come from
// opened files, so the journal must not turn them into something a spreadsheet runs.
bool couldRunAsFormula(const QString& field) {
    if (field.isEmpty())
        return false;
    const QChar first = field.front();
    if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r')
        return true;
    return (first == u'+' || first == u'-') && !isSignedPlainNumber(field);
}

// A field that starts with apostrophes of its own is guarded when what follows them could run: the
// reader takes one apostrophe off exactly where the rest is guarded, so without the guard "'=x" would
// come back as "=x". A formula never starts with an apostrophe, so only the run of them counts.
bool guardedWithApostrophe(const QString& field) {
    qsizetype apostrophes = 0;
    while (apostrophes < field.size() && field[apostrophes] == u'\'')
        ++apostrophes;
    return couldRunAsFormula(field.mid(apostrophes));
}

} // namespace kalibr::journal
