// The window as a view of the job: what it holds after opening a file, and after showing the sticker
// and certificate tabs, is exactly what the job model makes of the same file on the same day. The
// command line relies on this to send and make what the window would.
#include "app/widgets.h"
#include "core/inputmask.h"
#include "core/textcodec.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <random>

using namespace kalibr;
using namespace kalibr::test;

namespace {

// Unlike the model test's helper, the default texts are Cyrillic, so the Windows-1251 round trip
// is exercised, and the seal counts 2 and 3 give the window a total to compute.
QStringList fileValues(std::initializer_list<std::pair<job::Line, QString>> changes) {
    QStringList v;
    for (int i = 0; i < settings::kLineCount; ++i)
        v << QStringLiteral("значение %1").arg(i);
    v[job::CountryIndex] = QStringLiteral("43");
    v[job::OperatorIndex] = QStringLiteral("2");
    v[job::TimeShiftHours] = QStringLiteral("+3");
    v[job::TimeShiftMinutes] = QStringLiteral("00");
    v[job::Odometer] = QStringLiteral("0012345,6");
    v[job::NextCalibration] = QStringLiteral("01.03.2029");
    v[job::SealsSensor] = QStringLiteral("2");
    v[job::SealsTachograph] = QStringLiteral("3");
    for (const auto& [line, text] : changes)
        v[line] = text;
    return v;
}

} // namespace

// The masked edits fit a text by Qt's rules; the model must fit it the same way without a widget.
TEST(JobWindow, MaskedEditsHoldWhatTheModelFits) {
    FormFixture f;
    struct Edit {
        app::TMaskEdit* edit;
        const core::InputMask& mask;
    };
    // Each edit is paired with the mask the model uses for the same value, so the window and the
    // model are checked on the same text.
    const Edit edits[] = {{f.form->MaskEdit_odometer, job::odometerMask()},
                          {f.form->sDateEdit2, job::dateMask()}};
    // The alphabet adds a tab and non-ASCII characters to the ASCII digits and separators, so the
    // fitting is also tried on characters the mask must drop or place.
    const QString alphabet = QStringLiteral("0123456789 _,.-/aZя²٣\t");
    // The fixed seed makes the 3000 random texts the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261215);
    QStringList texts = {QString(),
                         QStringLiteral("0012345,6"),
                         QStringLiteral("12345,6"),
                         QStringLiteral(","),
                         QStringLiteral(",,"),
                         QStringLiteral("1,2,3"),
                         QStringLiteral("01032029"),
                         QStringLiteral("1.3.2029"),
                         QStringLiteral("  .  .    "),
                         QStringLiteral("9999999999999")};
    for (int n = 0; n < 3000; ++n) {
        QString text;
        // Lengths run from 0 to 13.
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i)
            text += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        texts << text;
    }
    for (const Edit& e : edits) {
        for (const QString& text : texts) {
            // ASSERT stops at the first mismatch, and the message names the edit and the text it
            // was given.
            e.edit->setMaskedText(text);
            ASSERT_EQ(e.edit->maskedText(), core::maskedValueAfterSet(e.mask, text))
                << e.edit->objectName().toStdString() << " given \"" << text.toStdString() << '"';
        }
    }
}

TEST(JobWindow, OpenedFileAndShownTabsEqualTheModel) {
    const FixedClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
    // The variants cover the defaults, a country and hour with no matching item, a short odometer
    // and date, empty seal counts, and a second count that is not a number.
    const std::initializer_list<std::pair<job::Line, QString>> variants[] = {
        {},
        {{job::CountryIndex, QStringLiteral("99")}, {job::TimeShiftHours, QStringLiteral("-11")}},
        {{job::Odometer, QStringLiteral("77,1")}, {job::NextCalibration, QStringLiteral("1.3.29")}},
        {{job::SealsSensor, QString()}, {job::SealsTachograph, QString()}},
        {{job::SealsSensor, QStringLiteral("4")}, {job::SealsTachograph, QStringLiteral("x")}},
    };
    QTemporaryDir dir;
    for (const auto& variant : variants) {
        const QStringList values = fileValues(variant);
        // The first eleven values are enough to tell the variants apart in a failure's trace.
        SCOPED_TRACE(values.mid(0, 11).join(u'|').toStdString());
        const QString path = dir.filePath(QStringLiteral("job.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& value : values)
            file.write(core::toCp1251(value) + "\r\n");
        file.close();

        FormFixture f;
        FileDialogAnswers dialogs;
        // The list number is set before the file is opened, and opening keeps it because no line
        // holds it, so the expected job is given the same "12".
        f.form->sEdit_skzi_fbu_num->setText(QStringLiteral("12"));
        // The queued answer stands in for the file dialog, so the click opens this path.
        dialogs.answers.push_back(path);
        f.form->Open_File_Button->click();

        job::Job expected = job::openedJob(values);
        expected.skziListNumber = QStringLiteral("12");
        EXPECT_EQ(f.form->currentJob(), expected);

        // Showing a tab fills it, and the sticker takes the fixed clock's date, so the model is
        // given the same day.
        f.switchToTab(2);
        job::fillStickerTab(expected, QDate(2026, 12, 15));
        EXPECT_EQ(f.form->currentJob(), expected);
        f.switchToTab(3);
        job::fillCertificateTab(expected);
        EXPECT_EQ(f.form->currentJob(), expected);
    }
}
