// orlix-kalibr due and letters, run as the real built program over records made at chosen dates: writes
// through the program against the simulated tachograph (accepted and refused), and journal rows with
// kept jobs written by the journal's and the jobs' own writers; the letters through a real LibreOffice,
// read back with pdftotext.
#include "clisupport.h"

#include "device/frames.h"
#include "job/job.h"
#include "job/keptjobs.h"
#include "job/workshop.h"
#include "journal/journalfile.h"
#include "support/fixedclock.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace kalibr::test {
namespace {

constexpr char kToday[] = "2028-02-28"; // a leap year: 29 February is tomorrow

QString dateText(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QDate today() {
    return QDate::fromString(QString::fromLatin1(kToday), Qt::ISODate);
}

QStringList vehicleJob(const QString& vin, const QString& vrn, const QDate& due, const QString& owner,
                       const QString& address = QStringLiteral("г. Тверь, ул. Советская, 5")) {
    return jobWith({{settings::Vin, vin},
                    {settings::Vrn, vrn},
                    {settings::NextCalibration, dateText(due)},
                    {settings::Owner, owner},
                    {settings::OwnerAddress, address}});
}

// The vehicles of a `due --json` run, by VIN.
std::map<QString, QJsonObject> byVin(const CliRun& run) {
    std::map<QString, QJsonObject> vehicles;
    for (const auto& v : run.json()[QStringLiteral("vehicles")].toArray())
        vehicles[v.toObject()[QStringLiteral("vin")].toString()] = v.toObject();
    return vehicles;
}

QStringList vinsInOrder(const CliRun& run) {
    QStringList vins;
    for (const auto& v : run.json()[QStringLiteral("vehicles")].toArray())
        vins << v.toObject()[QStringLiteral("vin")].toString();
    return vins;
}

CliRun due(const CliFolder& cli, QStringList more = {}) {
    return cli.run(QStringList{QStringLiteral("due"), QStringLiteral("--today"), QString::fromLatin1(kToday),
                               QStringLiteral("--json")} +
                   more);
}

// A calibration write as the program records it, at a chosen time: the journal's row by its own writer
// and, when the tachograph took it, the job kept in jobs/ by the kept jobs' writer.
void recordWrite(const QString& folder, const QDateTime& at, const QStringList& values, bool accepted,
                 const QString& station = QStringLiteral("Пост 1")) {
    const FixedClock clock(at);
    const job::Job job = job::openedJob(values);
    journal::CalibrationValues v;
    v.vin = values[settings::Vin];
    v.vrn = values[settings::Vrn];
    v.nextCalibration = values[settings::NextCalibration];
    journal::Record record = journal::calibrationWriteRecord(
        {}, v,
        accepted ? device::writeAcceptedText() : QStringLiteral("Произошла ошибка, повторите попытку."));
    record.station = station;
    if (accepted) {
        const auto kept =
            job::keepJob(folder, job, record.time, [](int line) { return QString::number(line); });
        ASSERT_TRUE(kept) << qPrintable(kept.error());
        record.keptJob = QFileInfo(*kept).fileName();
    }
    ASSERT_TRUE(journal::appendRecord(folder, record));
}

// The document's text as a reader sees it.
QString documentText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

// Through the program against the simulator: the boundaries of the window, 29 February, the overdue, a
// later write replacing an earlier one, a refused write changing nothing, a changed VRN, no owner.
TEST(CliDue, WritesThroughTheSimulatorMakeTheListInItsOrder) {
    PortsFolder ports;
    CliFolder cli;
    const QDate t = today();
    struct Write {
        const char* what;
        QStringList job;
        bool refused = false;
    };
    const std::vector<Write> writes = {
        {"due on the last day of the window",
         vehicleJob(QStringLiteral("XTA00000000000030"), QStringLiteral("А030АА77"), t.addDays(30),
                    QStringLiteral("ООО Тридцать"))},
        {"due the day after the window",
         vehicleJob(QStringLiteral("XTA00000000000031"), QStringLiteral("А031АА77"), t.addDays(31),
                    QStringLiteral("ООО Тридцать"))},
        {"due on 29 February", vehicleJob(QStringLiteral("XTA00000000000229"), QStringLiteral("В229ВВ77"),
                                          QDate(2028, 2, 29), QStringLiteral("ИП Високосный"))},
        {"overdue", vehicleJob(QStringLiteral("XTA0000000000OVER"), QStringLiteral("С005СС77"), t.addDays(-5),
                               QStringLiteral("ООО Просрочка"))},
        {"overdue, then calibrated again",
         vehicleJob(QStringLiteral("XTA000000000AGAIN"), QStringLiteral("Е100ЕЕ77"), t.addDays(-100),
                    QStringLiteral("ООО Повтор"))},
        {"the later calibration", vehicleJob(QStringLiteral("XTA000000000AGAIN"), QStringLiteral("Е100ЕЕ77"),
                                             t.addDays(700), QStringLiteral("ООО Повтор"))},
        {"due soon", vehicleJob(QStringLiteral("XTA00000000REFUS"), QStringLiteral("К010КК77"), t.addDays(10),
                                QStringLiteral("ООО Отказ"))},
        {"a refused write of it",
         vehicleJob(QStringLiteral("XTA00000000REFUS"), QStringLiteral("К010КК77"), t.addDays(900),
                    QStringLiteral("ООО Отказ")),
         true},
        {"the old plate", vehicleJob(QStringLiteral("XTA00000000PLATE"), QStringLiteral("М001ММ77"),
                                     t.addDays(-700), QStringLiteral("ООО Номер"))},
        {"the new plate", vehicleJob(QStringLiteral("XTA00000000PLATE"), QStringLiteral("М002ММ99"),
                                     t.addDays(3), QStringLiteral("ООО Номер"))},
        {"no owner", vehicleJob(QStringLiteral("XTA0000000NOBODY"), QStringLiteral("Н000НН77"), t.addDays(1),
                                QString(), QString())},
    };
    {
        TachographSim sim(ports, 5);
        for (const Write& w : writes) {
            if (w.refused)
                continue;
            SCOPED_TRACE(w.what);
            const CliRun run = cli.run({QStringLiteral("write-calibration"), cli.job(w.job)});
            ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        }
    }
    {
        TachographSim refusing(ports, 6, {QStringLiteral("--mode"), QStringLiteral("refuse")});
        for (const Write& w : writes) {
            if (!w.refused)
                continue;
            const CliRun run = cli.run({QStringLiteral("write-calibration"), cli.job(w.job)});
            ASSERT_EQ(run.exitCode, 4) << qPrintable(run.err);
        }
    }

    const CliRun run = due(cli);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(vinsInOrder(run),
              (QStringList{QStringLiteral("XTA0000000000OVER"), QStringLiteral("XTA00000000000229"),
                           QStringLiteral("XTA0000000NOBODY"), QStringLiteral("XTA00000000PLATE"),
                           QStringLiteral("XTA00000000REFUS"), QStringLiteral("XTA00000000000030")}));
    auto vehicles = byVin(run);
    EXPECT_EQ(vehicles[QStringLiteral("XTA0000000000OVER")][QStringLiteral("days_left")].toInt(), -5);
    EXPECT_EQ(vehicles[QStringLiteral("XTA00000000000229")][QStringLiteral("due_on")].toString(),
              QStringLiteral("2028-02-29"));
    EXPECT_EQ(vehicles[QStringLiteral("XTA00000000000229")][QStringLiteral("days_left")].toInt(), 1);
    EXPECT_EQ(vehicles[QStringLiteral("XTA00000000000030")][QStringLiteral("days_left")].toInt(), 30);
    EXPECT_EQ(vehicles[QStringLiteral("XTA00000000REFUS")][QStringLiteral("days_left")].toInt(), 10);
    const QJsonObject plate = vehicles[QStringLiteral("XTA00000000PLATE")];
    EXPECT_EQ(plate[QStringLiteral("vrn")].toString(), QStringLiteral("М002ММ99"));
    EXPECT_EQ(plate[QStringLiteral("previous_vrn")].toString(), QStringLiteral("М001ММ77"));
    EXPECT_EQ(plate[QStringLiteral("owner")].toString(), QStringLiteral("ООО Номер"));
    EXPECT_EQ(plate[QStringLiteral("owner_address")].toString(),
              QStringLiteral("г. Тверь, ул. Советская, 5"));
    EXPECT_TRUE(plate[QStringLiteral("notified_on")].isNull());
    EXPECT_TRUE(vehicles[QStringLiteral("XTA00000000000030")][QStringLiteral("previous_vrn")].isNull());
    const QJsonObject nobody = vehicles[QStringLiteral("XTA0000000NOBODY")];
    EXPECT_TRUE(nobody[QStringLiteral("owner")].isNull());
    EXPECT_FALSE(nobody[QStringLiteral("station")].toString().isEmpty());
    EXPECT_FALSE(nobody[QStringLiteral("last_calibrated_at")].toString().isEmpty());
    // Every key, always there.
    for (const char* key : {"vin", "vrn", "previous_vrn", "owner", "owner_address", "due_on", "days_left",
                            "last_calibrated_at", "station", "notified_on"})
        EXPECT_TRUE(nobody.contains(QString::fromLatin1(key))) << key;

    // One day more takes in the vehicle due the day after.
    const CliRun wider = due(cli, {QStringLiteral("--within"), QStringLiteral("31")});
    EXPECT_TRUE(byVin(wider).count(QStringLiteral("XTA00000000000031")));
    EXPECT_EQ(vinsInOrder(wider).size(), 7);

    // The CSV: the byte-order mark, ";", the same order.
    auto csv = cli.start({QStringLiteral("due"), QStringLiteral("--today"), QString::fromLatin1(kToday),
                          QStringLiteral("--csv")});
    ASSERT_TRUE(csv->waitForFinished(180000));
    EXPECT_EQ(csv->exitCode(), 0);
    const QByteArray bytes = csv->readAllStandardOutput();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << bytes.left(40).toStdString();
    const QStringList lines =
        QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(
        lines[1].startsWith(QStringLiteral("2028-02-23;-5;С005СС77;;XTA0000000000OVER;ООО Просрочка;")))
        << qPrintable(lines[1]);
}

TEST(CliDue, ALaterWriteReplacesAnEarlierWhateverTheVinsSpellingAndBadOptionsAreRefused) {
    PortsFolder ports;
    CliFolder cli;
    const QDate t = today();
    // The same VIN, typed with spaces, small letters and a Cyrillic look-alike: one vehicle.
    recordWrite(cli.folder(), QDateTime(t.addYears(-3), QTime(10, 0)),
                vehicleJob(QStringLiteral("XTA210990Y1234567"), QStringLiteral("А123ВС77"), t.addDays(2),
                           QStringLiteral("ООО Ранний")),
                true);
    recordWrite(cli.folder(), QDateTime(t.addDays(-20), QTime(9, 0)),
                vehicleJob(QStringLiteral("хта 210990y1234567"), QStringLiteral("А123ВС77"), t.addDays(20),
                           QStringLiteral("ООО Поздний")),
                true, QStringLiteral("Пост 2"));
    // A refused write after both changes nothing.
    recordWrite(cli.folder(), QDateTime(t.addDays(-1), QTime(9, 0)),
                vehicleJob(QStringLiteral("XTA210990Y1234567"), QStringLiteral("А123ВС77"), t.addDays(-300),
                           QStringLiteral("ООО Отказ")),
                false);
    const CliRun run = due(cli);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const QJsonArray list = run.json()[QStringLiteral("vehicles")].toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject v = list[0].toObject();
    EXPECT_EQ(v[QStringLiteral("days_left")].toInt(), 20);
    EXPECT_EQ(v[QStringLiteral("owner")].toString(), QStringLiteral("ООО Поздний"));
    EXPECT_EQ(v[QStringLiteral("station")].toString(), QStringLiteral("Пост 2"));
    EXPECT_TRUE(v[QStringLiteral("previous_vrn")].isNull()) << "the same plate";

    for (const QStringList& wrong :
         {QStringList{QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("soon")},
          QStringList{QStringLiteral("due"), QStringLiteral("--today"), QStringLiteral("28.02.2028")},
          QStringList{QStringLiteral("due"), QStringLiteral("--json"), QStringLiteral("--csv")},
          QStringList{QStringLiteral("letters")},
          QStringList{QStringLiteral("letters"), QStringLiteral("--out-dir"),
                      cli.file(QStringLiteral("none"))},
          QStringList{QStringLiteral("letters"), QStringLiteral("--out-dir"), cli.tmp(),
                      QStringLiteral("--format"), QStringLiteral("bmp")}}) {
        SCOPED_TRACE(qPrintable(wrong.join(u' ')));
        EXPECT_EQ(cli.run(wrong).exitCode, 1);
    }
}

// The letters through a real LibreOffice: one per owner, read back; the vehicle without an owner named
// once; each letter journalled; a second run says who was told, and the due list shows when.
TEST(CliLetters, OneLetterPerOwnerReadBackJournalledAndASecondRunSaysWhoWasTold) {
    PortsFolder ports;
    CliFolder cli;
    // Today as the clock has it: the letters' records are made now, and a second run the same week
    // says who was told.
    const QDate t = QDate::currentDate();
    job::WorkshopDetails workshop;
    workshop.company = QStringLiteral("ООО Тахосервис-Юг");
    workshop.address1 = QStringLiteral("г. Ростов-на-Дону");
    workshop.address2 = QStringLiteral("ул. Мастеровая, 7");
    workshop.phone = QStringLiteral("+7 863 000-11-22");
    workshop.workshopNumber = QStringLiteral("РФ0042");
    ASSERT_TRUE(job::saveWorkshopDetails(platform::configFolder(), workshop));

    // One owner with two vehicles (spelled twice differently: the latest job's
    // spelling is the letter's), one owner with a name no file can hold as
    // it stands, one vehicle without an owner.
    recordWrite(cli.folder(), QDateTime(t.addYears(-2), QTime(11, 30)),
                vehicleJob(QStringLiteral("XTA00000000000001"), QStringLiteral("А001АА61"), t.addDays(5),
                           QStringLiteral("ООО \"Грузы/Юг\"")),
                true);
    recordWrite(cli.folder(), QDateTime(t.addYears(-2), QTime(11, 0)),
                vehicleJob(QStringLiteral("XTA00000000000002"), QStringLiteral("А002АА61"), t.addDays(-3),
                           QStringLiteral("ооо  \"грузы/юг\"")),
                true);
    recordWrite(cli.folder(), QDateTime(t.addYears(-2), QTime(12, 0)),
                vehicleJob(QStringLiteral("XTA00000000000003"), QStringLiteral("В003ВВ61"), t.addDays(12),
                           QStringLiteral("ИП Петров")),
                true);
    recordWrite(cli.folder(), QDateTime(t.addYears(-2), QTime(13, 0)),
                vehicleJob(QStringLiteral("XTA00000000000004"), QStringLiteral("С004СС61"), t.addDays(1),
                           QString(), QString()),
                true);
    // A file already under the first owner's name is never replaced.
    writeFile(cli.tmp() + QStringLiteral("/ООО _Грузы_Юг_.pdf"), "not a letter");

    const QStringList arguments = {QStringLiteral("letters"), QStringLiteral("--out-dir"), cli.tmp(),
                                   QStringLiteral("--json")};
    const CliRun first = cli.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err) << qPrintable(first.out);
    const QJsonObject o = first.json();
    const QJsonArray letters = o[QStringLiteral("letters")].toArray();
    ASSERT_EQ(letters.size(), 2) << qPrintable(first.out);
    const QJsonObject grouped = letters[0].toObject();
    EXPECT_EQ(grouped[QStringLiteral("vins")].toArray().size(), 2);
    EXPECT_EQ(grouped[QStringLiteral("file")].toString(),
              cli.tmp() + QStringLiteral("/ООО _Грузы_Юг_-2.pdf"));
    EXPECT_EQ(readFile(cli.tmp() + QStringLiteral("/ООО _Грузы_Юг_.pdf")), QByteArray("not a letter"));
    const QJsonArray withoutOwner = o[QStringLiteral("without_owner")].toArray();
    ASSERT_EQ(withoutOwner.size(), 1);
    EXPECT_EQ(withoutOwner[0].toObject()[QStringLiteral("vin")].toString(),
              QStringLiteral("XTA00000000000004"));
    QString messages;
    for (const auto& m : o[QStringLiteral("messages")].toArray())
        messages += m.toString() + u'\n';
    EXPECT_EQ(messages.count(QStringLiteral("XTA00000000000004")), 1) << qPrintable(messages);
    EXPECT_TRUE(o[QStringLiteral("already_told")].toArray().isEmpty());

    // What the owner reads: the vehicles with their dates and days, the workshop that signs.
    const QString text = documentText(grouped[QStringLiteral("file")].toString());
    for (const QString& expected :
         {QStringLiteral("ООО \"Грузы/Юг\""), QStringLiteral("г. Тверь, ул. Советская, 5"),
          QStringLiteral("А001АА61"), QStringLiteral("XTA00000000000001"), dateText(t.addDays(5)),
          QStringLiteral("осталось 5 дн."), QStringLiteral("А002АА61"), dateText(t.addDays(-3)),
          QStringLiteral("просрочено на 3 дн."), QStringLiteral("ООО Тахосервис-Юг"),
          QStringLiteral("ул. Мастеровая, 7"), QStringLiteral("+7 863 000-11-22"), dateText(t),
          QStringLiteral("РФ0042")})
        EXPECT_TRUE(text.contains(expected)) << qPrintable(expected) << "\n" << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("В003ВВ61"))) << "another owner's vehicle";
    // The most urgent first.
    EXPECT_LT(text.indexOf(QStringLiteral("А002АА61")), text.indexOf(QStringLiteral("А001АА61")));

    // Each letter is a record of its own: the VINs it named, its file.
    const auto notices = ofOperation(cli.journal(), journal::Operation::OwnerNotice);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(column(notices[0], kVinColumn), QStringLiteral("XTA00000000000002, XTA00000000000001"));
    EXPECT_EQ(column(notices[0], kResultColumn), grouped[QStringLiteral("file")].toString());

    // The list shows who was told; a second run the same week says so and still makes the letters.
    const CliRun listed = cli.run({QStringLiteral("due"), QStringLiteral("--json")});
    EXPECT_EQ(byVin(listed)[QStringLiteral("XTA00000000000001")][QStringLiteral("notified_on")].toString(),
              QDate::currentDate().toString(Qt::ISODate));
    EXPECT_TRUE(byVin(listed)[QStringLiteral("XTA00000000000004")][QStringLiteral("notified_on")].isNull());
    const CliRun second = cli.run(arguments);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(second.err);
    EXPECT_EQ(second.json()[QStringLiteral("already_told")].toArray().size(), 2) << qPrintable(second.out);
    QString said;
    for (const auto& m : second.json()[QStringLiteral("messages")].toArray())
        said += m.toString() + u'\n';
    EXPECT_TRUE(said.contains(QStringLiteral("Владелец «ИП Петров» уже уведомлён %1.").arg(dateText(t))))
        << qPrintable(said);
    EXPECT_EQ(second.json()[QStringLiteral("letters")].toArray().size(), 2);
}

} // namespace kalibr::test
