/*
 * Groups the due list's vehicles into one letter per owner and address, and notes in messages the
 * vehicles with no owner and the owners told lately. It then fills each letter in one office
 * chosen for the whole batch, and journals each letter saved. If the office or the letter maker
 * cannot start, every letter carries that reason instead of a file. The status is settled at the
 * end from which letters were begun and which failed.
 */
#include "letters.h"

#include "certificate/certificate.h"
#include "certificate/letter.h"
#include "core/errors.h"
#include "core/fieldtext.h"
#include "job/workshop.h"
#include "journal/record.h"
#include "office/wordserverplugin.h"
#include "operations/privateoffice.h"
#include "operations/records.h"
#include "platform/programfolder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace kalibr::operations {

namespace {

// The same owner however it was typed: spaces collapsed, case folded.
QString ownerKey(const QString& text) {
    // Example: "  Иванов   И.И." and "иванов и.и." give the same key, so their vehicles share one
    // letter.
    return text.simplified().toCaseFolded();
}

QString vehicleName(const DueVehicle& v) {
    const QString vrn = v.vrn.trimmed().isEmpty() ? QStringLiteral("без госномера") : v.vrn;
    return QStringLiteral("%1 (VIN %2)").arg(vrn, v.vin);
}

certificate::LetterInputs letterInputs(const MadeLetter& letter, const job::WorkshopDetails& workshop,
                                       const QDate& date) {
    certificate::LetterInputs in;
    in.owner = letter.owner;
    in.ownerAddress = letter.ownerAddress;
    for (const DueVehicle& v : letter.vehicles)
        in.vehicles.push_back({v.vrn, v.vin, v.dueOn, v.daysLeft});
    in.company = workshop.company;
    // Blank workshop address lines are dropped and the rest trimmed, so with only the first and
    // third set the letter gets two address lines.
    for (const QString& line : {workshop.address1, workshop.address2, workshop.address3})
        if (!line.trimmed().isEmpty())
            in.address << line.trimmed();
    in.phone = workshop.phone;
    in.workshopNumber = workshop.workshopNumber;
    in.date = date;
    return in;
}

} // namespace

LettersOutcome makeLetters(const DueList& list, const QString& folder, qint32 format,
                           const platform::StopToken& stop,
                           const std::function<void(const QString&)>& beginning, LetterOffice which) {
    LettersOutcome result;
    Outcome& outcome = result.outcome;

    // The owners, in the order of their most urgent vehicle (the list's order).
    std::map<QString, std::size_t> byOwner;
    std::map<std::size_t, QDateTime> newest;
    for (const DueVehicle& v : list.vehicles) {
        if (v.owner.trimmed().isEmpty()) {
            result.withoutOwner.push_back(v);
            continue;
        }
        // The address is part of the key, so the same owner at two addresses gets two letters; the
        // newline keeps owner and address apart.
        const QString key = ownerKey(v.owner) + u'\n' + ownerKey(v.ownerAddress);
        // The index is the letter's position, taken before it is pushed, so letters keep the order
        // of each owner's first, most urgent vehicle.
        auto [at, fresh] = byOwner.try_emplace(key, result.letters.size());
        if (fresh)
            result.letters.push_back({v.owner.simplified(), v.ownerAddress.simplified(), {}, {}, {}});
        // The owner named as the latest of their jobs names them.
        MadeLetter& letter = result.letters[at->second];
        // A later vehicle renames the letter only when it was calibrated strictly later than any
        // before, so the most recent job's spelling wins and a tie keeps the earlier one.
        if (!letter.vehicles.empty() && v.lastCalibratedAt > newest[at->second]) {
            letter.owner = v.owner.simplified();
            letter.ownerAddress = v.ownerAddress.simplified();
        }
        if (letter.vehicles.empty() || v.lastCalibratedAt > newest[at->second])
            newest[at->second] = v.lastCalibratedAt;
        letter.vehicles.push_back(v);
    }
    if (!result.withoutOwner.empty()) {
        QStringList names;
        for (const DueVehicle& v : result.withoutOwner)
            names << vehicleName(v);
        outcome.messages.push_back({QStringLiteral("В задании не указан владелец, письмо не сделано: %1.")
                                        .arg(names.join(QStringLiteral(", "))),
                                    {},
                                    Icon::Warning});
    }
    for (const MadeLetter& letter : result.letters) {
        QDate told;
        for (const DueVehicle& v : letter.vehicles)
            if (v.notifiedOn.isValid() && v.notifiedOn.daysTo(list.today) < kToldWithinDays &&
                (!told.isValid() || v.notifiedOn > told))
                told = v.notifiedOn;
        if (told.isValid()) {
            // Being told already only adds a message; the letter is still made below.
            result.alreadyTold << letter.owner;
            outcome.messages.push_back({QStringLiteral("Владелец «%1» уже уведомлён %2.")
                                            .arg(letter.owner, told.toString(QStringLiteral("dd.MM.yyyy"))),
                                        {},
                                        Icon::None});
        }
    }

    // With no letters, or a stop already asked, no office starts and every letter stays not begun.
    if (!result.letters.empty() && !stop.stopRequested()) {
        const auto kept = job::loadWorkshopDetails(platform::configFolder());
        job::WorkshopDetails workshop;
        // Workshop details that were not loaded do not stop the letters: they are signed with
        // empty details and a warning.
        if (kept && *kept)
            workshop = (*kept)->details;
        else
            outcome.messages.push_back(
                {QStringLiteral("Реквизиты мастерской не сохранены: письма подписаны без них."),
                 {},
                 Icon::Warning});
        const QString absoluteFolder = QFileInfo(folder).absoluteFilePath();
        std::optional<PrivateOffice> office;
        // Used only by the program's office; it and its contents go when this block ends.
        QTemporaryDir scratch; // the program's office: the documents' way to their folder
        QString unavailable;
        QString scratchFolder;
        if (which == LetterOffice::Private) {
            office.emplace(stop);
            unavailable = office->start();
            scratchFolder = office->scratchFolder();
        } else if (!office::ensureWordServer()) {
            unavailable =
                QStringLiteral("Для писем нужен LibreOffice Writer (пакет libreoffice-writer): модуль "
                               "текстового редактора не загрузился.");
        } else {
            scratchFolder = scratch.path();
        }
        std::optional<certificate::LetterMaker> maker;
        if (unavailable.isEmpty()) {
            maker.emplace(platform::programFolder(), scratchFolder);
            // A maker that fails to start turns its message into the reason every letter fails
            // with.
            try {
                maker->start();
            } catch (const core::Error& error) {
                unavailable = error.message();
            }
        }
        for (MadeLetter& letter : result.letters) {
            // A stop: the letter under way is finished, no other is begun.
            if (stop.stopRequested())
                break;
            if (!unavailable.isEmpty()) {
                letter.failure = unavailable;
                continue;
            }
            if (beginning)
                beginning(letter.owner);
            try {
                // The file is named after the owner as the letter shows it, in the folder made
                // absolute above.
                letter.file = maker->saveNew(letterInputs(letter, workshop, list.today), absoluteFolder,
                                             core::vehicleFileName(letter.owner), format);
            } catch (const core::Error& error) {
                letter.failure = error.message();
                continue;
            }
            QStringList vins, vrns;
            for (const DueVehicle& v : letter.vehicles) {
                vins << v.vin;
                vrns << v.vrn;
            }
            // Only a saved letter is journaled; its VIN and VRN lists run in parallel, one entry
            // per named vehicle.
            keepRecord(outcome, journal::ownerNoticeRecord(vins, vrns, letter.file), stop);
        }
    }

    bool anyFailed = false, anyLeft = false;
    for (const MadeLetter& letter : result.letters) {
        anyLeft = anyLeft || !letter.begun();
        if (letter.failure.isEmpty())
            continue;
        anyFailed = true;
        outcome.messages.push_back(
            {QStringLiteral("%1: письмо не сделано: %2").arg(letter.owner, letter.failure),
             {},
             Icon::Critical});
    }
    // Stopped wins over OutputFailed, and only when a stop left a letter not begun; with no
    // letters at all the status stays Done here.
    if (anyLeft && stop.stopRequested()) {
        outcome.status = Status::Stopped;
        outcome.stopSignal = stop.signal();
    } else if (anyFailed) {
        outcome.status = Status::OutputFailed;
    }
    settleKept(outcome);
    return result;
}

} // namespace kalibr::operations
