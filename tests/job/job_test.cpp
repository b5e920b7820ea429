// The job model on its own: what opening a file's values makes of them, the seal total, and what the
// tabs' copies and the operations take from a job.
#include "core/errors.h"
#include "job/job.h"
#include "job/keptjobs.h"
#include "sticker/stickerfile.h"

#include <gtest/gtest.h>

using namespace kalibr;

namespace {

// The helper builds one value per settings line, "v0", "v1" and so on. It then sets the lines
// whose controls parse their text to values that fit, and applies the case's changes last so they
// override those defaults.
QStringList fileValues(std::initializer_list<std::pair<job::Line, QString>> changes) {
    QStringList v;
    for (int i = 0; i < settings::kLineCount; ++i)
        v << QStringLiteral("v%1").arg(i);
    // With these defaults every line already fits, so a case changes only the line it names, and
    // values() returns the list unchanged.
    v[job::CountryIndex] = QStringLiteral("43");
    v[job::OperatorIndex] = QStringLiteral("1");
    v[job::TimeShiftHours] = QStringLiteral("+3");
    v[job::TimeShiftMinutes] = QStringLiteral("30");
    v[job::Odometer] = QStringLiteral("0012345,6");
    v[job::NextCalibration] = QStringLiteral("01.03.2029");
    for (const auto& [line, text] : changes)
        v[line] = text;
    return v;
}

} // namespace

TEST(JobModel, OpeningFitsEachValueAsItsControlTakesIt) {
    struct Case {
        const char* what;
        job::Line line;
        QString inFile;
        QString held;
    };
    // The cases trace how each control fits a value. Country 55 is kept, while 56 and -7 become
    // -1. An hour or minute with no matching item, such as -11 or "05", becomes empty. The
    // odometer keeps only its digits, left-aligned in seven places: "12a3,4" gives "123    ,4".
    // Dots are put into the date.
    const Case cases[] = {
        {"a country in the list", job::CountryIndex, QStringLiteral("55"), QStringLiteral("55")},
        {"a country past the list", job::CountryIndex, QStringLiteral("56"), QStringLiteral("-1")},
        {"a negative country", job::CountryIndex, QStringLiteral("-7"), QStringLiteral("-1")},
        {"an operator past the list", job::OperatorIndex, QStringLiteral("5"), QStringLiteral("-1")},
        {"an hour item", job::TimeShiftHours, QStringLiteral("-10"), QStringLiteral("-10")},
        {"no hour item is -11", job::TimeShiftHours, QStringLiteral("-11"), QString()},
        {"a minute item differs in case or form", job::TimeShiftMinutes, QStringLiteral("05"), QString()},
        {"a short odometer", job::Odometer, QStringLiteral("12345,6"), QStringLiteral("12345  ,6")},
        {"an empty odometer", job::Odometer, QString(), QStringLiteral("       , ")},
        {"an odometer with letters", job::Odometer, QStringLiteral("12a3,4"), QStringLiteral("123    ,4")},
        {"a date without its dots", job::NextCalibration, QStringLiteral("01032029"),
         QStringLiteral("01.03.2029")},
        {"a text as it is", job::Vin, QStringLiteral(" X7L 123 "), QStringLiteral(" X7L 123 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // openedJob builds a fresh job from the list, so nothing from an earlier case carries
        // over.
        const job::Job opened = job::openedJob(fileValues({{c.line, c.inFile}}));
        EXPECT_EQ(opened[c.line], c.held);
    }
}

TEST(JobModel, OpeningSetsTheStampAndKeepsWhatNoLineHolds) {
    job::Job job;
    job.stamp = QStringLiteral("old stamp");
    job.skziListNumber = QStringLiteral("17");
    // openValues fills an existing job: the stamp is taken from the workshop number line, and
    // skziListNumber, which no line holds, keeps "17".
    job::openValues(job, fileValues({{job::WorkshopNumber, QStringLiteral("РФ1234")}}));
    EXPECT_EQ(job.stamp, QStringLiteral("РФ1234"));
    EXPECT_EQ(job.skziListNumber, QStringLiteral("17"));
    EXPECT_EQ(job.values(), fileValues({{job::WorkshopNumber, QStringLiteral("РФ1234")}}));
}

TEST(JobModel, SealTotalFollowsTheCountsThatChangeAsTheWindowsEventsDo) {
    // The sum is not bounded by int, since 2147483647 plus 1 gives "2147483648". Two empty counts
    // give "0", and a count that is not a number throws.
    EXPECT_EQ(job::sealTotal(QString(), QString()), QStringLiteral("0"));
    EXPECT_EQ(job::sealTotal(QStringLiteral("2147483647"), QStringLiteral("1")),
              QStringLiteral("2147483648"));
    EXPECT_THROW(job::sealTotal(QStringLiteral("2"), QStringLiteral("x1")), core::ConversionError);

    struct Case {
        const char* what;
        QString sensor, tachograph, total;
    };
    // On opening, the total follows each count's change in turn. "2" and then "x" leaves the total
    // of the first, 2. "x" and then "4" leaves it empty, and two empty counts never change, so no
    // total is set.
    const Case cases[] = {
        {"both counts", QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5")},
        {"neither changes from empty: no event, no total", QString(), QString(), QString()},
        {"only the second", QString(), QStringLiteral("3"), QStringLiteral("3")},
        {"the second no number: the total of the first stays", QStringLiteral("2"), QStringLiteral("x"),
         QStringLiteral("2")},
        {"the first no number", QStringLiteral("x"), QStringLiteral("4"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const job::Job opened =
            job::openedJob(fileValues({{job::SealsSensor, c.sensor}, {job::SealsTachograph, c.tachograph}}));
        EXPECT_EQ(opened.sealsTotal, c.total);
        // certificateInputs takes the job's sealsTotal as it stands, including when it is empty.
        EXPECT_EQ(job::certificateInputs(opened).sealsTotal, c.total);
    }
}

TEST(JobModel, TabCopiesAndOperationsTakeTheirValues) {
    job::Job job = job::openedJob(fileValues({}));
    // The date is written as dd.MM.yyyy, so 15 December 2026 becomes "15.12.2026", and StickerK
    // takes W's value.
    job::fillStickerTab(job, QDate(2026, 12, 15));
    EXPECT_EQ(job[job::StickerDate], QStringLiteral("15.12.2026"));
    EXPECT_EQ(job[job::StickerK], job[job::W]);
    job::fillCertificateTab(job);
    // The certificate's odometer is the opened text, "0012345,6", not reformatted.
    EXPECT_EQ(job[job::CertificateOdometer], QStringLiteral("0012345,6"));
    EXPECT_EQ(job[job::CertificateSkzi], job[job::StickerSkzi]);

    const device::CalibrationInputs in = job::calibrationInputs(job);
    // calibrationInputs turns the country line's text "43" into the number 43.
    EXPECT_EQ(in.countryIndex, 43);
    EXPECT_EQ(in.workshopNumber, job[job::WorkshopNumber]);
    const sticker::TStickerFields sticker = job::stickerFields(job);
    // The sticker's fields are UTF-16 strings, so the stamp is compared after conversion.
    EXPECT_EQ(sticker.Stamp, job.stamp.toStdU16String());
    EXPECT_EQ(sticker.Date, u"15.12.2026");
    const certificate::CertificateInputs certificate = job::certificateInputs(job);
    EXPECT_EQ(certificate.tyreSize, job[job::TyreSize]);
}

// One rule turns a VRN into a file name, for the sticker's picture and the kept job alike: a VRN that names
// a file as it stands is taken unchanged; characters no file name can hold here or on a workshop's Windows
// PCs become "_", so do the dots it starts with (".." would name the parent folder, ".x" a hidden file), and
// the name is cut at 64 characters. Before, the sticker refused "/" and a NUL but took a TAB, "\", ":" or
// "*", while the kept job replaced them all.
TEST(JobModel, TheStickerAndTheKeptJobNameAVehicleAlike) {
    // With the time fixed, every kept name starts with "2026-12-15_09-30-05_", that is
    // yyyy-MM-dd_hh-mm-ss.
    const QDateTime time(QDate(2026, 12, 15), QTime(9, 30, 5));
    const struct {
        QString vrn;
        QString name;
    } cases[] = {
        {QStringLiteral("А123ВС77"), QStringLiteral("А123ВС77")},
        {QStringLiteral("A 123 BC"), QStringLiteral("A 123 BC")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("../А123"), QStringLiteral("___А123")},
        {QStringLiteral(".А1"), QStringLiteral("_А1")},
        {QStringLiteral("А1."), QStringLiteral("А1.")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral("A\\B:C*D?E\"F<G>H|I"), QStringLiteral("A_B_C_D_E_F_G_H_I")},
        {QStringLiteral("A1") + QChar(u'\0') + QStringLiteral("7\t7\x1B") + QChar(0x7F) + QChar(0x9B),
         QStringLiteral("A1_7_7___")},
        {QString(70, u'Ж'), QString(64, u'Ж')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vrn.toStdString());
        // The sticker path is the folder, a slash, the name and ".bmp", and every case here must
        // give a result that is ok.
        const auto sticker = sticker::stickerFilePath(QStringLiteral("/opt/kalibr"), c.vrn);
        ASSERT_TRUE(sticker.ok()) << sticker.error().toStdString();
        EXPECT_EQ(*sticker, QStringLiteral("/opt/kalibr/") + c.name + QStringLiteral(".bmp"));
        job::Job vehicle;
        vehicle[job::Vrn] = c.vrn;
        EXPECT_EQ(job::keptJobBaseName(time, vehicle), QStringLiteral("2026-12-15_09-30-05_") + c.name);
    }
}
