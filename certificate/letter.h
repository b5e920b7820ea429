#pragma once
// The letter to a vehicle owner whose tachographs are due for calibration: its contract with its
// template ("Письмо о сроке калибровки - шаблон.dot", shipped beside the certificate's), the bookmarks it
// fills and the sequence of automation calls, the same word processor object as the certificate's.

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kalibr::certificate {

// "Письмо о сроке калибровки - шаблон.dot"
QString letterTemplateFileName();
// The template's full path in the folder, with exactly one separator between.
QString letterTemplatePath(const QString& folder);

// One vehicle of the letter, as the letter shows it.
struct LetterVehicle {
    QString vrn;
    QString vin;
    QDate dueOn;
    int daysLeft = 0;
};

// What one letter says: to whom, which vehicles, and the workshop that signs it.
struct LetterInputs {
    QString owner;
    QString ownerAddress;
    std::vector<LetterVehicle> vehicles;
    QString company;     // the workshop's name
    QStringList address; // its address lines, the empty ones left out
    QString phone;
    QString workshopNumber;
    QDate date; // the letter's date
};

// The bookmarks of the template and what each receives:
//   "Мастерская"            the workshop's name (at the head)
//   "Адрес_Мастерской"      its address lines, joined by ", "
//   "Телефон_Мастерской"    its phone
//   "Дата"                  the letter's date, dd.MM.yyyy
//   "Владелец"              the owner
//   "Адрес_Владельца"       the owner's address
//   "Транспортные_Средства" one line a vehicle: VRN, VIN, due date and days left, with tabs between
//   "Подпись"               the workshop's name and number, as it signs
const QStringList& letterBookmarkNames();

// The bookmarks' values, in the order of letterBookmarkNames().
QStringList letterValues(const LetterInputs& inputs);

// A vehicle's line of the letter: "А123ВС77\tXTA210990Y1234567\t15.01.2027\tосталось 20 дн." (or
// "срок сегодня", "просрочено на 5 дн.").
QString letterVehicleLine(const LetterVehicle& vehicle);

// Makes letters one after another with one word processor object, each filled from the template into a
// new document, saved as a new file and closed, as CertificateMaker does for certificates.
class LetterMaker {
public:
    LetterMaker(QString programFolder, QString scratchFolder);
    ~LetterMaker();
    LetterMaker(const LetterMaker&) = delete;
    LetterMaker& operator=(const LetterMaker&) = delete;

    // Creates the word processor's object (its server starts the program behind it), unless done.
    void start();
    // Saves the letter as a new file in folder, "<baseName>.<extension>", or "-2", "-3"… when the name
    // is taken; never replaces a file. Gives the path written; a failed call raises its error.
    QString saveNew(const LetterInputs& inputs, const QString& folder, const QString& baseName,
                    qint32 format);

private:
    struct Word;
    QString programFolder_;
    QString scratchFolder_;
    std::unique_ptr<Word> word_;
};

} // namespace kalibr::certificate
