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

// The longest workshop number the window's edit holds, and the longest text any of its one-line edits
// holds: a kept value longer than its field cannot be taken.
inline constexpr int kWorkshopNumberMaxLength = 17;
inline constexpr int kDetailMaxLength = 32767;

// The kept details as far as they can be taken. The file is read as strictly as a settings file: a value
// that is no text, holds a control character (a line break among them) or is longer than its field is
// not taken, and `refused` names each such value and why, for a warning at start; every other value is
// taken. A refused value is empty in `details`.
struct KeptWorkshopDetails {
    WorkshopDetails details;
    QString refused; // empty when every value was taken
};

// The kept details: nothing when none were kept yet (a first start); the reason in Russian when the file
// is there but cannot be read at all (no JSON object, not a regular file, too large).
core::Result<std::optional<KeptWorkshopDetails>> loadWorkshopDetails(const QString& configFolder);

// Keeps the details, whole or not at all, making the folder when it is missing. A blank never replaces a
// value the file holds but loadWorkshopDetails could not take: that value stays until a new one is typed
// in its place. Nor is a file that cannot be read at all replaced by details that are all blank.
core::Result<void> saveWorkshopDetails(const QString& configFolder, const WorkshopDetails& details);

} // namespace kalibr::job
