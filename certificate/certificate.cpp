/*
 * Drives the word processor over automation to turn CertificateInputs into a calibration
 * certificate built from a .dot template. CertificateBookmarks pairs each template bookmark with a
 * function that makes its text. fillNewDocument opens a new document from the template and writes
 * those rows in order, centring two paragraphs. fillCertificate leaves the result open, while
 * saveCertificate and CertificateMaker hand it to saveAndClose, which saves it in the format
 * chosen from the extension and closes it. saveUnderNewName routes a save through a scratch file
 * and copies its bytes into a file under an unused name, and the letter code shares this path.
 */
#include "certificate.h"

#include "office/automation.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kalibr::certificate {

using office::automation::Variant;

// The certificate savers and fillCertificate find the template under this name inside the program
// folder, through templatePath.
QString templateFileName() {
    return QStringLiteral("Заключение о калибровке - шаблон.dot");
}

QString templatePath(const QString& folder) {
    QString path = folder;
    // Trailing separators of either kind are stripped before one '/' is added, so "C:\Kalibr\" and
    // "C:\Kalibr" give the same path. An empty folder gives "/" followed by the name.
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path + QLatin1Char('/') + templateFileName();
}

// Each value is a capture-free lambda converted to the row's plain function pointer, so a row
// holds no state and reads everything from the inputs it is given when written. The vector must
// hold exactly kRowCount entries, because fillNewDocument indexes it by row number up to that
// count.
const std::vector<CertificateRow>& CertificateBookmarks() {
    using In = const CertificateInputs&;
    static const std::vector<CertificateRow> rows = {
        {QStringLiteral("Мастерская"), [](In in) { return in.company; }},
        {QStringLiteral("Владелец_ТС"), [](In in) { return in.owner; }},
        {QStringLiteral("Адресс_Владельца_ТС"), [](In in) { return in.ownerAddress; }},
        {QStringLiteral("VRN"), [](In in) { return in.vrn; }},
        {QStringLiteral("VIN"), [](In in) { return in.vin; }},
        {QStringLiteral("Год_Выпуска_ТС"), [](In in) { return in.vehicleYear; }},
        {QStringLiteral("Пробег_ТС"), [](In in) { return in.odometer; }},
        {QStringLiteral("Модель_ТС"), [](In in) { return in.vehicleModel; }},
        {QStringLiteral("Модель_Тахографа"), [](In) { return tachographModel(); }},
        {QStringLiteral("Номер_Тахографа"), [](In in) { return in.tachographNumber; }},
        {QStringLiteral("Номер_СКЗИ"), [](In in) { return in.skziNumber; }},
        {QStringLiteral("Температура"), [](In in) { return in.temperature; }},
        {QStringLiteral("Давление"), [](In in) { return in.pressure; }},
        {QStringLiteral("Протектор"), [](In in) { return in.tread; }},
        {QStringLiteral("Маркировка_Шин"), [](In in) { return in.tyreSize; }},
        {QStringLiteral("Окружность_Шин"), [](In in) { return in.tyreCircumference; }},
        {QStringLiteral("W"), [](In in) { return in.w; }},
        {QStringLiteral("K"), [](In in) { return in.k; }},
        {QStringLiteral("Пломбы_Всего"), [](In in) { return in.sealsTotal; }},
        {QStringLiteral("Пломбы_Датчик"), [](In in) { return in.sealsSensor; }},
        {QStringLiteral("Пломбы_Тахограф"), [](In in) { return in.sealsTachograph; }},
        {QStringLiteral("Пломбы_Код"), [](In in) { return in.sealsCode; }},
        // The date is read from the clock when its row is written.
        {QStringLiteral("Дата"), [](In) { return dateText(platform::today()); }},
    };
    return rows;
}

const QStringList& bookmarkNames() {
    // The list is derived once from CertificateBookmarks, so the names keep the rows' order. The
    // local static is initialised on the first call only.
    static const QStringList names = [] {
        QStringList list;
        for (const CertificateRow& row : CertificateBookmarks())
            list << row.bookmark;
        return list;
    }();
    return names;
}

QString tachographModel() {
    return QStringLiteral("АО ТАРВИК, ВЕЛМОР ORLIX");
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString wordProgId() {
    return QStringLiteral("Word.Application");
}

namespace {

// Makes a new document from the template through the word processor and writes every row into it:
// each row bold and underlined into its bookmark, the two paragraphs centred, the selection collapsed
// to its end. Returns the new document.
Variant fillNewDocument(const Variant& word, const CertificateInputs& inputs, const QString& path) {
    Variant documents = word.get(QStringLiteral("Documents"));
    // Add makes a document from the template at path. The document written to is then taken as
    // item 1 of the Documents collection.
    documents.call(QStringLiteral("Add"), {path});
    Variant document = documents.call(QStringLiteral("Item"), {1});
    Variant bookmarks = document.get(QStringLiteral("Bookmarks"));

    Variant paragraphs;
    Variant bookmark;
    Variant selection;
    Variant font;

    // The paragraph is used once and released at once.
    auto centreParagraph = [&paragraphs](qint32 number) {
        paragraphs.call(QStringLiteral("Item"), {number}).put(QStringLiteral("Alignment"), kAlignCenter);
    };

    // FillBookmark: select the row's bookmark, set the selection bold and underlined, and put the
    // value in its place. The paragraphs collection is fetched once, during the first row, just
    // before its text is written.
    auto FillBookmark = [&](int row, const CertificateRow& entry) {
        // A bookmark name the template lacks makes Item fail. That raises the automation error and
        // leaves the remaining rows unwritten.
        bookmark = bookmarks.call(QStringLiteral("Item"), {entry.bookmark});
        bookmark.get(QStringLiteral("Range")).call(QStringLiteral("Select"));
        selection = word.get(QStringLiteral("Selection"));
        font = selection.get(QStringLiteral("Font"));
        font.put(QStringLiteral("Bold"), true);
        font.put(QStringLiteral("Underline"), true);
        if (row == 1)
            paragraphs = document.get(QStringLiteral("Paragraphs"));
        selection.put(QStringLiteral("Text"), entry.value(inputs));
    };

    const auto& rows = CertificateBookmarks();
    // Rows count from 1, so row 1 is rows[0] and row 23 is rows[22].
    for (int row = 1; row <= kRowCount; ++row) {
        FillBookmark(row, rows[size_t(row - 1)]);
        // centreParagraph relies on paragraphs having been fetched inside FillBookmark for row 1.
        // Until that fetch paragraphs is unset, so the title is centred only after the first row
        // is written.
        if (row == 1)
            centreParagraph(kTitleParagraph);
        if (row == kRowCount)
            centreParagraph(kClosingParagraph);
    }

    // Collapse the selection towards its end.
    word.get(QStringLiteral("Selection")).call(QStringLiteral("Collapse"), {kCollapseEnd});
    return document;
}

} // namespace

void fillCertificate(const CertificateInputs& inputs, const QString& programFolder) {
    // A new automation object on every press; no running instance is looked for.
    Variant word = office::automation::createObject(wordProgId());

    // The template's full path, formed anew on every press and not checked here.
    const QString path = templatePath(programFolder);

    // Visible before any document exists: the technician watches the document being filled.
    word.put(QStringLiteral("Visible"), true);

    // The returned document is dropped here. The technician reaches it only through the visible
    // window.
    fillNewDocument(word, inputs, path);

    // Every reference is released as the Variants go out of scope; the word processor and the
    // new document stay open and unsaved.
}

std::optional<qint32> saveFormatFor(const QString& fileName) {
    // QFileInfo::suffix is the text after the last dot, lowercased here. So "a.v2.PDF" gives "pdf"
    // and 17, while a name with no dot gives an empty suffix and nullopt.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("odt"))
        return kFormatOpenDocumentText;
    if (suffix == QLatin1String("docx"))
        return kFormatXmlDocument;
    if (suffix == QLatin1String("doc"))
        return kFormatDocument97;
    if (suffix == QLatin1String("pdf"))
        return kFormatPdf;
    return std::nullopt;
}

QString unknownFormatMessage(const QString& fileName) {
    return QStringLiteral("Заключение сохраняется в файл .odt, .docx, .doc или .pdf; «%1» не из них.")
        .arg(fileName);
}

namespace {
// Fills a new document, saves it as path in the format, and closes it.
void fillAndSave(const Variant& word, const CertificateInputs& inputs, const QString& programFolder,
                 const QString& path, qint32 format) {
    Variant document = fillNewDocument(word, inputs, templatePath(programFolder));
    saveAndClose(document, path, format);
}
} // namespace

void saveAndClose(Variant& document, const QString& path, qint32 format) {
    try {
        document.call(QStringLiteral("SaveAs2"), {path, format});
    } catch (const core::Error&) {
        // When SaveAs2 fails, the document is still closed without saving. A failure of that Close
        // is swallowed, and the save's own error is rethrown.
        try {
            document.call(QStringLiteral("Close"), {false});
        } catch (const core::Error&) {
        }
        throw;
    }
    // A Close failure after a successful save reaches the caller, even though the file is already
    // written.
    document.call(QStringLiteral("Close"), {false});
}

QString saveUnderNewName(const QString& scratchFolder, const QString& folder, const QString& baseName,
                         qint32 format, const QString& what,
                         const std::function<void(const QString&)>& save) {
    // The scratch name depends only on the format, for example "document.pdf", so successive saves
    // into one scratch folder reuse the same path.
    const QString scratch = QDir(scratchFolder).filePath(QStringLiteral("document.") + extensionOf(format));
    // The destructor removes the scratch file on every exit: after a successful copy, or when save
    // or the read throws. It holds a reference to scratch, which is declared first and so outlives
    // it.
    struct Remove {
        const QString& path;
        ~Remove() { QFile::remove(path); }
    } removeScratch{scratch};
    save(scratch);
    // The read is capped at 1 GiB (1 << 30 bytes). Any outcome other than Read becomes an error
    // naming the document kind, the scratch path and the reason.
    const platform::FileRead read = platform::readRegularFile(scratch, qint64(1) << 30);
    if (read.outcome != platform::FileRead::Outcome::Read)
        throw core::Error(
            QStringLiteral("Не удалось прочитать сохранённое %1 «%2»: %3").arg(what, scratch, read.reason));
    // The extension is passed with its leading dot. The path writeNewFile reports is returned to
    // the caller, and its error text is raised unchanged.
    const auto written = platform::writeNewFile(folder, baseName, u'.' + extensionOf(format), read.bytes);
    if (!written)
        throw core::Error(written.error());
    return *written;
}

void saveCertificate(const CertificateInputs& inputs, const QString& programFolder, const QString& fileName) {
    // The format is resolved before the automation object is created, so an unknown extension
    // fails without starting the word processor.
    const std::optional<qint32> format = saveFormatFor(fileName);
    if (!format)
        throw core::Error(unknownFormatMessage(fileName));
    Variant word = office::automation::createObject(wordProgId());
    // absoluteFilePath resolves a relative fileName against this process's working folder before
    // the word processor receives it.
    fillAndSave(word, inputs, programFolder, QFileInfo(fileName).absoluteFilePath(), *format);
}

QString extensionOf(qint32 format) {
    switch (format) {
    case kFormatOpenDocumentText:
        return QStringLiteral("odt");
    case kFormatXmlDocument:
        return QStringLiteral("docx");
    case kFormatDocument97:
        return QStringLiteral("doc");
    case kFormatPdf:
        return QStringLiteral("pdf");
    default:
        // A format with no listed case gives an empty extension.
        return QString();
    }
}

std::optional<qint32> saveFormatNamed(const QString& name) {
    // Dots and slashes are refused because the name is appended to "certificate.". Without this
    // check, "x.pdf" would become "certificate.x.pdf" and pass as pdf. For example, "ODT" makes
    // "certificate.ODT", whose lowercased suffix gives 23.
    if (name.isEmpty() || name.contains(u'.') || name.contains(u'/'))
        return std::nullopt;
    return saveFormatFor(QStringLiteral("certificate.") + name);
}

// Holds the automation object for the maker's lifetime. The reference is released when the maker
// destroys it.
struct CertificateMaker::Word {
    Variant application;
};

CertificateMaker::CertificateMaker(QString programFolder, QString scratchFolder)
    : programFolder_(std::move(programFolder)), scratchFolder_(std::move(scratchFolder)) {}

// The destructor is defaulted here, where Word is complete, because the unique_ptr's deleter needs
// the full type.
CertificateMaker::~CertificateMaker() = default;

void CertificateMaker::start() {
    // word_ is assigned only after createObject returns, so a failed creation leaves it null and
    // the next call tries again. Once word_ is set, every later call reuses the same object.
    if (!word_) {
        auto word = std::make_unique<Word>();
        word->application = office::automation::createObject(wordProgId());
        word_ = std::move(word);
    }
}

void CertificateMaker::save(const CertificateInputs& inputs, const QString& fileName) {
    // The format is checked before start(), as in saveCertificate, so a bad name never creates the
    // object.
    const std::optional<qint32> format = saveFormatFor(fileName);
    if (!format)
        throw core::Error(unknownFormatMessage(fileName));
    start();
    fillAndSave(word_->application, inputs, programFolder_, QFileInfo(fileName).absoluteFilePath(), *format);
}

QString CertificateMaker::saveNew(const CertificateInputs& inputs, const QString& folder,
                                  const QString& baseName, qint32 format) {
    start();
    // Unlike save, no format check happens here. The lambda captures by reference and runs inside
    // saveUnderNewName before it returns, writing the filled document to the scratch path.
    return saveUnderNewName(scratchFolder_, folder, baseName, format, QStringLiteral("заключение"),
                            [&](const QString& scratch) {
                                fillAndSave(word_->application, inputs, programFolder_, scratch, format);
                            });
}

} // namespace kalibr::certificate
