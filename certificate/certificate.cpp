#include "certificate.h"

#include <QDate>

namespace kalibr::certificate {

QString templateFileName() {
    return QStringLiteral("Заключение о калибровке - шаблон.dot");
}

QString templatePath(const QString& folder) {
    QString path = folder;
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path + QLatin1Char('/') + templateFileName();
}

const QStringList& bookmarkNames() {
    static const QStringList names = {
        QStringLiteral("Мастерская"),
        QStringLiteral("Владелец_ТС"),
        QStringLiteral("Адресс_Владельца_ТС"),
        QStringLiteral("VRN"),
        QStringLiteral("VIN"),
        QStringLiteral("Год_Выпуска_ТС"),
        QStringLiteral("Пробег_ТС"),
        QStringLiteral("Модель_ТС"),
        QStringLiteral("Модель_Тахографа"),
        QStringLiteral("Номер_Тахографа"),
        QStringLiteral("Номер_СКЗИ"),
        QStringLiteral("Температура"),
        QStringLiteral("Давление"),
        QStringLiteral("Протектор"),
        QStringLiteral("Маркировка_Шин"),
        QStringLiteral("Окружность_Шин"),
        QStringLiteral("W"),
        QStringLiteral("K"),
        QStringLiteral("Пломбы_Всего"),
        QStringLiteral("Пломбы_Датчик"),
        QStringLiteral("Пломбы_Тахограф"),
        QStringLiteral("Пломбы_Код"),
        QStringLiteral("Дата"),
    };
    return names;
}

QString tachographModel() {
    return QStringLiteral("АО ТАРВИК, ВЕЛМОР ORLIX");
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString wordProgId() {
    return QStringLiteral("Word.Application");
}

} // namespace kalibr::certificate
