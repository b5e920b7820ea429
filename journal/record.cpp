#include "record.h"

#include "platform/clock.h"

namespace kalibr::journal {

namespace {

Record stamped(Operation operation, const DeviceContext& device, const QString& result) {
    Record record;
    record.time = platform::now();
    record.operation = operation;
    record.device = device;
    record.result = result;
    return record;
}

// One part of the connection string with its content masked: surrounding spaces and quotes kept.
QString maskPart(QStringView part) {
    qsizetype begin = 0;
    qsizetype end = part.size();
    while (begin < end && part[begin].isSpace())
        ++begin;
    while (end > begin && part[end - 1].isSpace())
        --end;
    if (begin < end && part[begin] == u'"')
        ++begin;
    if (end > begin && part[end - 1] == u'"')
        --end;
    if (begin == end)
        return part.toString(); // nothing in it, so nothing to hide
    return part.left(begin).toString() + QStringLiteral("***") + part.mid(end).toString();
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

QString maskConnectionString(const QString& connectionString) {
    const QList<QStringView> parts = QStringView(connectionString).split(u',');
    QString masked = parts.front().toString(); // the access point is no secret
    for (qsizetype i = 1; i < parts.size(); ++i)
        masked += u',' + maskPart(parts[i]);
    return masked;
}

QString operationName(Operation operation) {
    switch (operation) {
    case Operation::CalibrationWrite:
        return QStringLiteral("Запись калибровки");
    case Operation::GsmWrite:
        return QStringLiteral("Запись настроек GSM");
    case Operation::Search:
        return QStringLiteral("Поиск тахографа");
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
    };
}

QByteArray csvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u';';
        const QString& field = fields[i];
        if (needsQuotes(field))
            line += u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            line += field;
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

QByteArray csvFileStart() {
    return QByteArrayLiteral("\xEF\xBB\xBF") + csvLine(columnNames());
}

} // namespace kalibr::journal
