/*
 * Turns the shared due options into an operations::DueRequest and a due vehicle into its JSON
 * object. read leaves a field at the request's default when its option is absent, and fills reason
 * and returns nullopt at the first value it cannot take.
 */
#include "duerequest.h"

#include "journal/record.h"

#include <QJsonValue>

namespace kalibr::cli {

DueOptions::DueOptions()
    : within(QStringLiteral("within"),
             QStringLiteral("Vehicles due within DAYS days of today, the overdue too (default %1).")
                 .arg(operations::kDefaultDueWithin),
             QStringLiteral("DAYS")),
      allStations(QStringLiteral("all-stations"),
                  QStringLiteral("Every station's records, from the shared database.")),
      today(QStringLiteral("today"), QStringLiteral("The day counted from, instead of the clock's."),
            QStringLiteral("YYYY-MM-DD")) {}

void DueOptions::add(QCommandLineParser& parser) const {
    parser.addOption(within);
    parser.addOption(allStations);
    parser.addOption(today);
}

std::optional<operations::DueRequest> DueOptions::read(const QCommandLineParser& parser,
                                                       QString* reason) const {
    operations::DueRequest request;
    if (parser.isSet(within)) {
        bool ok = false;
        const int days = parser.value(within).toInt(&ok);
        // toInt fails on empty or non-numeric text, and negatives and values above 36600 are
        // refused too: "--within 45" sets withinDays to 45, while "--within -1" or "--within ten"
        // return the usage reason.
        if (!ok || days < 0 || days > 36600) {
            *reason =
                QStringLiteral("--within %1: a number of days from 0 to 36600").arg(parser.value(within));
            return std::nullopt;
        }
        request.withinDays = days;
    }
    if (parser.isSet(today)) {
        request.today = QDate::fromString(parser.value(today), Qt::ISODate);
        // The date must parse as ISO and have exactly 10 characters, so only the YYYY-MM-DD form
        // is taken even where the ISO parser would accept another length.
        if (!request.today.isValid() || parser.value(today).size() != 10) {
            *reason = QStringLiteral("--today %1: the date is YYYY-MM-DD").arg(parser.value(today));
            return std::nullopt;
        }
    }
    request.allStations = parser.isSet(allStations);
    return request;
}

QJsonObject dueVehicleJson(const operations::DueVehicle& v) {
    // Empty text becomes JSON null; vin, vrn and station stay strings even when empty, and an
    // invalid notifiedOn is null too.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return {
        {QStringLiteral("vin"), v.vin},
        {QStringLiteral("vrn"), v.vrn},
        {QStringLiteral("previous_vrn"), orNull(v.previousVrn)},
        {QStringLiteral("owner"), orNull(v.owner)},
        {QStringLiteral("owner_address"), orNull(v.ownerAddress)},
        {QStringLiteral("due_on"), v.dueOn.toString(Qt::ISODate)},
        {QStringLiteral("days_left"), v.daysLeft},
        {QStringLiteral("last_calibrated_at"), journal::timestamp(v.lastCalibratedAt)},
        {QStringLiteral("station"), v.station},
        {QStringLiteral("notified_on"),
         v.notifiedOn.isValid() ? QJsonValue(v.notifiedOn.toString(Qt::ISODate)) : QJsonValue()},
    };
}

} // namespace kalibr::cli
