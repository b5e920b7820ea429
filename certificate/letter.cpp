/*
 * Fills the letter about calibrations falling due from its own .dot template, using the same word
 * processor ProgID as the certificate. letterValues turns LetterInputs into one text per bookmark,
 * index for index with letterBookmarkNames, and builds the vehicle lines with letterVehicleLine.
 * LetterMaker starts one automation object lazily and reuses it. saveNew opens a new document from
 * the template, writes each bookmark's range, and hands the document to saveAndClose through
 * saveUnderNewName, so the file lands in the folder under an unused name.
 */
#include "letter.h"

#include "certificate/certificate.h"
#include "core/errors.h"
#include "office/automation.h"

namespace kalibr::certificate {

using office::automation::Variant;

QString letterTemplateFileName() {
    return QStringLiteral("Письмо о сроке калибровки - шаблон.dot");
}

QString letterTemplatePath(const QString& folder) {
    QString path = folder;
    // Trailing separators are trimmed the same way as in templatePath.
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path + QLatin1Char('/') + letterTemplateFileName();
}

const QStringList& letterBookmarkNames() {
    // The order matters: saveNew pairs names[i] with values[i] from letterValues, which returns
    // its eight texts in this order.
    static const QStringList names = {
        QStringLiteral("Мастерская"),
        QStringLiteral("Адрес_Мастерской"),
        QStringLiteral("Телефон_Мастерской"),
        QStringLiteral("Дата"),
        QStringLiteral("Владелец"),
        QStringLiteral("Адрес_Владельца"),
        QStringLiteral("Транспортные_Средства"),
        QStringLiteral("Подпись"),
    };
    return names;
}

QString letterVehicleLine(const LetterVehicle& v) {
    QString left;
    // A daysLeft of 20 gives "осталось 20 дн.", 0 gives the fixed text, and −5 takes the last
    // branch and prints 5 after "просрочено на".
    if (v.daysLeft > 0)
        left = QStringLiteral("осталось %1 дн.").arg(v.daysLeft);
    else if (v.daysLeft == 0)
        left = QStringLiteral("срок сегодня");
    else
        left = QStringLiteral("просрочено на %1 дн.").arg(-v.daysLeft);
    // The four fields are joined by tabs, and the due date uses the fixed dd.MM.yyyy pattern.
    return v.vrn + u'\t' + v.vin + u'\t' + v.dueOn.toString(QStringLiteral("dd.MM.yyyy")) + u'\t' + left;
}

QStringList letterValues(const LetterInputs& in) {
    QStringList lines;
    for (const LetterVehicle& v : in.vehicles)
        lines << letterVehicleLine(v);
    QString signature = in.company;
    // The workshop number is added only when given, with ", " only when the company is non-empty.
    // Company "X" and number "12" give "X, мастерская № 12". An empty company gives "мастерская №
    // 12", and an empty number leaves the company alone.
    if (!in.workshopNumber.isEmpty())
        signature += (signature.isEmpty() ? QString() : QStringLiteral(", ")) +
                     QStringLiteral("мастерская № ") + in.workshopNumber;
    // The address lines are joined with ", ", and an empty vehicle list gives an empty vehicles
    // text.
    return {in.company, in.address.join(QStringLiteral(", ")), in.phone,
            in.date.toString(QStringLiteral("dd.MM.yyyy")), in.owner, in.ownerAddress,
            // A line break within the paragraph: the vehicles keep the paragraph's tab stops.
            lines.join(u'\n'), signature};
}

struct LetterMaker::Word {
    Variant application;
};

LetterMaker::LetterMaker(QString programFolder, QString scratchFolder)
    : programFolder_(std::move(programFolder)), scratchFolder_(std::move(scratchFolder)) {}

LetterMaker::~LetterMaker() = default;

void LetterMaker::start() {
    // As in CertificateMaker::start, word_ is set only after creation succeeds, so a failed start
    // is retried on the next call.
    if (!word_) {
        auto word = std::make_unique<Word>();
        word->application = office::automation::createObject(wordProgId());
        word_ = std::move(word);
    }
}

QString LetterMaker::saveNew(const LetterInputs& inputs, const QString& folder, const QString& baseName,
                             qint32 format) {
    start();
    return saveUnderNewName(scratchFolder_, folder, baseName, format, QStringLiteral("письмо"),
                            [&](const QString& scratch) {
                                // A new document from the template, each bookmark's range given its value.
                                Variant documents = word_->application.get(QStringLiteral("Documents"));
                                documents.call(QStringLiteral("Add"), {letterTemplatePath(programFolder_)});
                                Variant document = documents.call(QStringLiteral("Item"), {1});
                                try {
                                    Variant bookmarks = document.get(QStringLiteral("Bookmarks"));
                                    const QStringList values = letterValues(inputs);
                                    const QStringList& names = letterBookmarkNames();
                                    // Each bookmark's Range.Text is replaced. A name the template
                                    // lacks makes Item fail and falls into the catch below.
                                    for (qsizetype i = 0; i < names.size(); ++i)
                                        bookmarks.call(QStringLiteral("Item"), {names[i]})
                                            .get(QStringLiteral("Range"))
                                            .put(QStringLiteral("Text"), values[i]);
                                } catch (const core::Error&) {
                                    // Nobody sees it: it does not stay open when it could not be made.
                                    try {
                                        document.call(QStringLiteral("Close"), {false});
                                    } catch (const core::Error&) {
                                    }
                                    throw;
                                }
                                // Reached only when every bookmark was written. saveAndClose
                                // closes the document whether the save succeeds or not.
                                saveAndClose(document, scratch, format);
                            });
}

} // namespace kalibr::certificate
