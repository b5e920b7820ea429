// The calibration certificate: a new document from the template in the word processor,
// its 23 bookmarks filled, left open and unsaved. Everything goes through the automation layer,
// call for call in one fixed order; the handler tests nothing and catches nothing.
#include "tform1.h"

#include "certificate/certificate.h"
#include "office/automation.h"
#include "platform/clock.h"
#include "platform/programfolder.h"

#include <QLineEdit>

#include <functional>

namespace kalibr {

namespace {
using office::automation::Variant;

// CertificateBookmarks: the row's bookmark (by its place in certificate::bookmarkNames()) and the
// source of its value, read when the row is written.
struct CertificateRow {
    std::function<QString(const TForm1&)> value;
};

std::vector<CertificateRow> certificateRows() {
    auto text = [](QLineEdit* TForm1::*edit) {
        return [edit](const TForm1& form) { return (form.*edit)->text(); };
    };
    return {
        {text(&TForm1::Edit_company)},     // 1 Мастерская
        {text(&TForm1::Edit_vlad)},        // 2 Владелец_ТС
        {text(&TForm1::Edit_vlad_adress)}, // 3 Адресс_Владельца_ТС
        {text(&TForm1::Edit_VRN3)},        // 4 VRN
        {text(&TForm1::Edit_VIN3)},        // 5 VIN
        {text(&TForm1::Edit_year)},        // 6 Год_Выпуска_ТС
        {text(&TForm1::Edit_odometer3)},   // 7 Пробег_ТС
        {text(&TForm1::Edit_model)},       // 8 Модель_ТС
        {[](const TForm1&) { return certificate::tachographModel(); }}, // 9 Модель_Тахографа
        {text(&TForm1::Edit_Tach3)},                                    // 10 Номер_Тахографа
        {text(&TForm1::Edit_skzi3)},                                    // 11 Номер_СКЗИ
        {text(&TForm1::Edit_temp)},                                     // 12 Температура
        {text(&TForm1::Edit_davlenie)},                                 // 13 Давление
        {text(&TForm1::Edit_h)},                                        // 14 Протектор
        {text(&TForm1::Edit_tyresize3)},                                // 15 Маркировка_Шин
        {text(&TForm1::Edit_L3)},                                       // 16 Окружность_Шин
        {text(&TForm1::Edit_W3)},                                       // 17 W
        {text(&TForm1::Edit_K3)},                                       // 18 K
        {text(&TForm1::Edit_plomba_vsego)},                             // 19 Пломбы_Всего
        {text(&TForm1::Edit_plomba_datchik)},                           // 20 Пломбы_Датчик
        {text(&TForm1::Edit_plomba_tach)},                              // 21 Пломбы_Тахограф
        {text(&TForm1::Edit_plomba_kod)},                               // 22 Пломбы_Код
        {[](const TForm1&) { return certificate::dateText(platform::today()); }}, // 23 Дата
    };
}
} // namespace

void TForm1::akt_ButtonClick() {
    // A new automation object on every press; no running instance is looked for.
    Variant Word = office::automation::createObject(certificate::wordProgId());

    // The template's full path, formed anew on every press and not checked here.
    const QString templatePath = certificate::templatePath(platform::programFolder());

    // Visible before any document exists: the technician watches the document being filled.
    Word.put(QStringLiteral("Visible"), true);

    Variant Documents = Word.get(QStringLiteral("Documents"));
    Documents.call(QStringLiteral("Add"), {templatePath});
    Variant Document = Documents.call(QStringLiteral("Item"), {1});
    Variant Bookmarks = Document.get(QStringLiteral("Bookmarks"));

    Variant Paragraphs;
    Variant Bookmark;
    Variant Selection;
    Variant Font;

    // The paragraph is used once and released at once.
    auto centreParagraph = [&Paragraphs](qint32 number) {
        Paragraphs.call(QStringLiteral("Item"), {number})
            .put(QStringLiteral("Alignment"), certificate::kAlignCenter);
    };

    // FillBookmark for every row in table order; the paragraphs collection is fetched once,
    // during the first row, just before its text is written.
    const auto rows = certificateRows();
    const QStringList& names = certificate::bookmarkNames();
    for (int row = 1; row <= certificate::kRowCount; ++row) {
        const QString& name = names[row - 1];
        Bookmark = Bookmarks.call(QStringLiteral("Item"), {name});
        Bookmark.get(QStringLiteral("Range")).call(QStringLiteral("Select"));
        Selection = Word.get(QStringLiteral("Selection"));
        Font = Selection.get(QStringLiteral("Font"));
        Font.put(QStringLiteral("Bold"), true);
        Font.put(QStringLiteral("Underline"), true);
        if (row == 1)
            Paragraphs = Document.get(QStringLiteral("Paragraphs"));
        Selection.put(QStringLiteral("Text"), rows[size_t(row - 1)].value(*this));
        if (row == 1)
            centreParagraph(certificate::kTitleParagraph);
        if (row == certificate::kRowCount)
            centreParagraph(certificate::kClosingParagraph);
    }

    // Collapse the selection towards its end.
    Word.get(QStringLiteral("Selection")).call(QStringLiteral("Collapse"), {certificate::kCollapseEnd});

    // Every reference is released as the Variants go out of scope; the word processor and the
    // new document stay open and unsaved.
}

} // namespace kalibr
