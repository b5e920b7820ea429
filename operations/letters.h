#pragma once
// A letter to each owner whose vehicles are due (operations/due.h), the same for the window's
// "Письмо владельцу" and `orlix-kalibr letters`: one letter per owner listing that owner's due vehicles,
// signed with the workshop's details, filled from the letter's template in one office for all letters,
// as the certificates of a batch are (operations/paperwork.h). Each letter made is a journal record of
// its own, "Уведомление владельца", kept and shared like the others.

#include "operations/due.h"
#include "operations/outcome.h"
#include "platform/stop.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kalibr::operations {

// What became of one owner's letter: the file written, or the reason none was. Neither, when a stop
// came before it was begun.
struct MadeLetter {
    QString owner;
    QString ownerAddress;
    std::vector<DueVehicle> vehicles; // the due vehicles it names, the most urgent first
    QString file;
    QString failure;
    bool begun() const { return !file.isEmpty() || !failure.isEmpty(); }
};

struct LettersOutcome {
    // Done when every letter was made and recorded; OutputFailed when any failed (each failure a
    // message: "<owner>: письмо не сделано: <reason>"); NotKept when a letter's record was not kept;
    // Stopped when a stop left some not begun. Its messages also name the vehicles without an owner
    // (listed once, no letter) and the owners told within the last week.
    Outcome outcome;
    std::vector<MadeLetter> letters;      // one per owner, in the order of their most urgent vehicle
    std::vector<DueVehicle> withoutOwner; // due, but their kept job names no owner
    QStringList alreadyTold;              // the owners a letter told within the last week
};

// How long a letter counts as news: a letter within this many days before today is "already told".
inline constexpr int kToldWithinDays = 7;

// Which office makes the letters: one of their own with no window, ended afterwards (the command line's,
// as its certificates'); or the program's own, as the window's certificate uses it, left running.
enum class LetterOffice { Private, Program };

// The letters of the list: one per owner (owners the same whatever their case and spacing, and at the
// same address), saved in `folder` in `format` (certificate::saveFormatNamed) as a new file named after
// the owner ("_" for each character a file name cannot hold; "-2", "-3" when the name is taken; never
// replacing a file). `beginning` is told each owner as their letter is begun.
LettersOutcome makeLetters(const DueList& list, const QString& folder, qint32 format,
                           const platform::StopToken& stop,
                           const std::function<void(const QString&)>& beginning = {},
                           LetterOffice office = LetterOffice::Private);

} // namespace kalibr::operations
