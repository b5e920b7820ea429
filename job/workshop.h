#pragma once
// The workshop's own details, the same on every job: its number (on the settings tab and as the
// sticker's stamp), its name, its three address lines and its phone. They are kept, as last typed, in
// the user's configuration folder and put back at the next start; nothing else is remembered there.

#include "core/result.h"
#include "job/job.h"

#include <QString>

#include <optional>

namespace kalibr::job {

struct WorkshopDetails {
    QString workshopNumber; // sEdit_master_N
    QString stamp;          // sEdit1
    QString company;        // Edit_company
    QString address1;       // Edit_adress1
    QString address2;       // Edit_adress2
    QString address3;       // Edit_adress3
    QString phone;          // Edit_phone

    friend bool operator==(const WorkshopDetails&, const WorkshopDetails&) = default;
};

WorkshopDetails workshopDetails(const Job& job);
void setWorkshopDetails(Job& job, const WorkshopDetails& details);

// configFolder/workshop.json
QString workshopDetailsPath(const QString& configFolder);

// The kept details: nothing when none were kept yet (a first start); the reason in Russian when the
// file is there but cannot be read as details.
core::Result<std::optional<WorkshopDetails>> loadWorkshopDetails(const QString& configFolder);

// Keeps the details, whole or not at all, making the folder when it is missing.
core::Result<void> saveWorkshopDetails(const QString& configFolder, const WorkshopDetails& details);

} // namespace kalibr::job
