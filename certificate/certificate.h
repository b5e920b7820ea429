#pragma once
// The calibration certificate's contract with its template: the template's file name,
// the 23 bookmarks in the order they are written, the fixed tachograph text and the two paragraphs
// that are centred. The rows' sources are controls of the main window; the handler that writes
// them is TForm1::akt_ButtonClick.

#include <QDate>
#include <QString>
#include <QStringList>

namespace kalibr::certificate {

// "Заключение о калибровке - шаблон.dot"
QString templateFileName();

// The template's full path: the folder, then the file name, with exactly one separator between.
QString templatePath(const QString& folder);

// The bookmark names of CertificateBookmarks, in table order (rows 1 to 23).
const QStringList& bookmarkNames();
inline constexpr int kRowCount = 23;

// Row 9's fixed text: "АО ТАРВИК, ВЕЛМОР ORLIX".
QString tachographModel();

// Row 23's value: the date as text in the user's short date format (dd.MM.yyyy).
QString dateText(const QDate& date);

// The ProgID of the word processor, and the paragraphs centred after rows 1 and 23.
QString wordProgId();
inline constexpr int kTitleParagraph = 1;
inline constexpr int kClosingParagraph = 40;
inline constexpr qint32 kAlignCenter = 1; // Word's wdAlignParagraphCenter
inline constexpr qint32 kCollapseEnd = 0; // Word's wdCollapseEnd

} // namespace kalibr::certificate
