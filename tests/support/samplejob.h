/*
 * Returns one fixed, fully valid job as its 51 text lines in stored order; it is built anew on
 * each call, so a test may change its own copy.
 */
#pragma once
// The job the command line's, the certificate's and the shared records' tests start from.

#include <QString>
#include <QStringList>

namespace kalibr::test {

// A job every check passes, as "Сохранить" writes it: 51 lines, Windows-1251, CR LF.
inline QStringList sampleJob() {
    return {
        QStringLiteral("XTA210990Y1234567"),
        QStringLiteral("А123ВС77"),
        QStringLiteral("43"),
        QStringLiteral("8000"),
        QStringLiteral("3250"),
        QStringLiteral("315/80R22.5"),
        QStringLiteral("90"),
        QStringLiteral("0012345,6"),
        QStringLiteral("15.03.2025"),
        QStringLiteral("+3"),
        QStringLiteral("30"),
        QStringLiteral("1"),
        QStringLiteral("\"internet\",\"\",\"\""),
        QStringLiteral("10.20.30.40"),
        QStringLiteral("7755"),
        QStringLiteral("60"),
        QStringLiteral("10"),
        QStringLiteral("РФ0042"),
        QStringLiteral("ООО Тахосервис"),
        QStringLiteral("г. Москва"),
        QStringLiteral("ул. Ленина, 1"),
        QStringLiteral("офис 2"),
        QStringLiteral("+7 495 000-00-00"),
        QStringLiteral("01.01.2020"),
        QString(),
        QString(),
        QStringLiteral("13000042"),
        QStringLiteral("NKM-799B-0001234"),
        QString(),
        QString(),
        QString(),
        QStringLiteral("315/80R22.5"),
        QStringLiteral("КАМАЗ 5490"),
        QStringLiteral("2019"),
        QStringLiteral("ИП Иванов"),
        QStringLiteral("г. Тверь"),
        QString(),
        QString(),
        QString(),
        QString(),
        QString(),
        QStringLiteral("+20"),
        QString(),
        QStringLiteral("8,5"),
        QStringLiteral("12"),
        QString(),
        QString(),
        QString(),
        QStringLiteral("ПК-77"),
        QStringLiteral("2"),
        QStringLiteral("3"),
    };
}

} // namespace kalibr::test
