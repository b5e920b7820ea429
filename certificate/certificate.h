#pragma once
// The calibration certificate: its contract with the template (the template's file name, the 23
// rows of bookmark and value, the fixed tachograph text, the two paragraphs that are centred) and
// the sequence of automation calls that fills a new document from the template. The window only
// collects the texts of its certificate tab into CertificateInputs and calls fillCertificate.

#include "office/automation.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <vector>

namespace kalibr::certificate {

// "Заключение о калибровке - шаблон.dot"
QString templateFileName();

// The template's full path: the folder, then the file name, with exactly one separator between.
QString templatePath(const QString& folder);

// The texts of the certificate tab's edits as they stand at the press, written as they are: no
// trimming, no check, empty text allowed.
struct CertificateInputs {
    QString company;           // Edit_company
    QString owner;             // Edit_vlad
    QString ownerAddress;      // Edit_vlad_adress
    QString vrn;               // Edit_VRN3
    QString vin;               // Edit_VIN3
    QString vehicleYear;       // Edit_year
    QString odometer;          // Edit_odometer3
    QString vehicleModel;      // Edit_model
    QString tachographNumber;  // Edit_Tach3
    QString skziNumber;        // Edit_skzi3
    QString temperature;       // Edit_temp
    QString pressure;          // Edit_davlenie
    QString tread;             // Edit_h
    QString tyreSize;          // Edit_tyresize3
    QString tyreCircumference; // Edit_L3
    QString w;                 // Edit_W3
    QString k;                 // Edit_K3
    QString sealsTotal;        // Edit_plomba_vsego
    QString sealsSensor;       // Edit_plomba_datchik
    QString sealsTachograph;   // Edit_plomba_tach
    QString sealsCode;         // Edit_plomba_kod
};

// One row of the certificate: the bookmark it is written into and its value, made when the row is
// written (a tab text as it stands, the fixed tachograph text, or today's date as dd.MM.yyyy).
struct CertificateRow {
    QString bookmark;
    QString (*value)(const CertificateInputs& inputs);
};

// The 23 rows in the order they are written.
const std::vector<CertificateRow>& CertificateBookmarks();
inline constexpr int kRowCount = 23;

// The bookmark names of CertificateBookmarks, in the same order.
const QStringList& bookmarkNames();

// The fixed text of the tachograph model row: "АО ТАРВИК, ВЕЛМОР ORLIX".
QString tachographModel();

// The date row's value: the date as text in the user's short date format (dd.MM.yyyy).
QString dateText(const QDate& date);

// The ProgID of the word processor, and the paragraphs centred after the first and the last row.
QString wordProgId();
inline constexpr int kTitleParagraph = 1;
inline constexpr int kClosingParagraph = 40;
inline constexpr qint32 kAlignCenter = 1; // Word's wdAlignParagraphCenter
inline constexpr qint32 kCollapseEnd = 0; // Word's wdCollapseEnd

// Makes the certificate: a new automation object of the word processor, made visible, a new
// document from the template in programFolder, every row written bold and underlined into its
// bookmark, and the selection collapsed to its end. The word processor and the new document stay
// open and unsaved. Nothing is checked or caught here: a failed call raises the automation layer's
// error, the remaining calls are skipped and every reference taken so far is released.
void fillCertificate(const CertificateInputs& inputs, const QString& programFolder);

// Word's save formats (WdSaveFormat) of the files a certificate can be saved as.
inline constexpr qint32 kFormatDocument97 = 0;        // .doc
inline constexpr qint32 kFormatXmlDocument = 12;      // .docx
inline constexpr qint32 kFormatPdf = 17;              // .pdf
inline constexpr qint32 kFormatOpenDocumentText = 23; // .odt

// The save format of a file, by its extension (.odt, .docx, .doc, .pdf, any case); nothing for another.
std::optional<qint32> saveFormatFor(const QString& fileName);
QString unknownFormatMessage(const QString& fileName);

// Makes the certificate as fillCertificate does, without showing the word processor, saves it as
// fileName in the format its extension names, replacing any such file, and closes the document. A
// file of no known extension, or a failed call, raises an error with its description.
void saveCertificate(const CertificateInputs& inputs, const QString& programFolder, const QString& fileName);

// The extension of a save format's files, without the dot ("pdf"); and the format of a name such as
// "pdf" or "ODT" given on its own (nothing for another).
QString extensionOf(qint32 format);
std::optional<qint32> saveFormatNamed(const QString& name);

// Saves a document as path in the format and closes it; closed also when the save fails, since nobody
// sees it and it must not stay open in the word processor.
void saveAndClose(office::automation::Variant& document, const QString& path, qint32 format);

// Has `save` write a document in the format to a path in the private scratch folder, then puts it in
// folder as "<baseName>.<extension>" ("-2", "-3"… when the name is taken): the word processor's save
// replaces what it finds, this never does. `what` names the document in a failure ("заключение",
// "письмо"). Gives the path written.
QString saveUnderNewName(const QString& scratchFolder, const QString& folder, const QString& baseName,
                         qint32 format, const QString& what, const std::function<void(const QString&)>& save);

// Makes certificates one after another with one word processor object, each as saveCertificate makes
// one: filled as "Сформировать документ" fills it, without showing the word processor, saved whole
// or not at all, and closed. A failed call raises the automation layer's error; the next certificate
// may still be made (a word processor that went away is started again by its server).
class CertificateMaker {
public:
    // scratchFolder: a private folder for the document on its way to its folder.
    CertificateMaker(QString programFolder, QString scratchFolder);
    ~CertificateMaker();
    CertificateMaker(const CertificateMaker&) = delete;
    CertificateMaker& operator=(const CertificateMaker&) = delete;

    // Creates the word processor's object (its server starts the program behind it), unless done.
    void start();
    // Saves the certificate as fileName in the format of its extension, replacing any such file.
    void save(const CertificateInputs& inputs, const QString& fileName);
    // Saves the certificate as a new file in folder, "<baseName>.<extension>", or "<baseName>-2.…",
    // "-3" and so on when the name is taken; never replaces a file. Gives the path written.
    QString saveNew(const CertificateInputs& inputs, const QString& folder, const QString& baseName,
                    qint32 format);

private:
    struct Word;
    QString programFolder_;
    QString scratchFolder_;
    std::unique_ptr<Word> word_;
};

} // namespace kalibr::certificate
