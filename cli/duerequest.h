#pragma once
// What `due` and `letters` share: the options that say which vehicles are due (--within, --all-stations,
// --today), read into one request, and a due vehicle as a JSON object with its stable keys.

#include "operations/due.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>

#include <optional>

namespace kalibr::cli {

struct DueOptions {
    DueOptions();
    void add(QCommandLineParser& parser) const;
    // The request; a usage error's reason when an option's value cannot be taken.
    std::optional<operations::DueRequest> read(const QCommandLineParser& parser, QString* reason) const;

    QCommandLineOption within, allStations, today;
};

// vin, vrn, previous_vrn, owner, owner_address, due_on, days_left, last_calibrated_at, station,
// notified_on: the empty ones (previous_vrn, owner, owner_address, notified_on) are null.
QJsonObject dueVehicleJson(const operations::DueVehicle& vehicle);

} // namespace kalibr::cli
