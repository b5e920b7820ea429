// orlix-kalibr as a technician or a script runs it: the real built program in a process of its own,
// with no DISPLAY and no WAYLAND_DISPLAY, in a program folder of its own (a temporary folder holding
// the program, its plugin and the shipped files, as build/bin does), against simulated tachographs on
// pseudo-terminals, a real LibreOffice and real files.
#include "app/widgets.h"
#include "clisupport.h"
#include "device/calibration_block.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "device/search.h"
#include "device/session.h"
#include "journal/chain.h"
#include "printedpage.h"
#include "privatecups.h"
#include "sticker/stickerprint.h"
#include "support/lockholder.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace kalibr::test {
namespace {

// ---- the program's own options ----

TEST(CliUsage, HelpListsEveryCommandAndTheExitStatuses) {
    CliFolder cli;
    const CliRun help = cli.run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"search", "write-calibration", "read-gsm", "write-gsm", "sticker",
                                "certificate", "journal", "help COMMAND"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(command))) << command;
    for (const char* status : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  130 "})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(status))) << status;

    const CliRun command = cli.run({QStringLiteral("help"), QStringLiteral("write-calibration")});
    EXPECT_EQ(command.exitCode, 0);
    EXPECT_TRUE(command.out.startsWith(QStringLiteral("Usage: orlix-kalibr write-calibration [options] JOB")))
        << qPrintable(command.out);
    EXPECT_TRUE(command.out.contains(QStringLiteral("--skzi-list-number")));
    EXPECT_TRUE(command.out.contains(QStringLiteral("--dry-run")));

    const CliRun version = cli.run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("orlix-kalibr " KALIBR_VERSION));
}

TEST(CliUsage, WrongUsageExitsWithOneBeforeAnythingIsTouched) {
    CliFolder cli;
    const QString job = cli.job(sampleJob());
    writeFile(cli.file(QStringLiteral("short.txt")), settings::encode(sampleJob()).left(40));
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"no command", {}},
        {"unknown command", {QStringLiteral("frobnicate")}},
        {"help of an unknown command", {QStringLiteral("help"), QStringLiteral("frobnicate")}},
        {"JOB missing", {QStringLiteral("write-calibration")}},
        {"unknown option", {QStringLiteral("search"), QStringLiteral("--colour")}},
        {"port out of range", {QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM43")}},
        {"bad --since", {QStringLiteral("journal"), QStringLiteral("--since"), QStringLiteral("15.03.2025")}},
        {"certificate of no known format",
         {QStringLiteral("certificate"), job, QStringLiteral("--out"), cli.file(QStringLiteral("c.txt"))}},
        {"JOB missing on disk", {QStringLiteral("write-gsm"), cli.file(QStringLiteral("none.txt"))}},
        {"JOB too short", {QStringLiteral("write-gsm"), cli.file(QStringLiteral("short.txt"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
        EXPECT_FALSE(run.err.isEmpty());
    }
    // The short job is refused with the reader's own text: which line is missing.
    const CliRun shortJob = cli.run({QStringLiteral("write-gsm"), cli.file(QStringLiteral("short.txt"))});
    EXPECT_TRUE(shortJob.err.contains(settings::parse(settings::encode(sampleJob()).left(40)).error()))
        << qPrintable(shortJob.err);
    EXPECT_TRUE(cli.journal().empty());
}

// ---- the device commands ----

struct CliDevice : ::testing::Test {
    PortsFolder ports;
    CliFolder cli;
};

TEST_F(CliDevice, SearchReportsTheIdentityAsTextAndJsonAndIsJournalled) {
    TachographSim sim(ports, 5,
                      {QStringLiteral("--number"), QStringLiteral("12345678"), QStringLiteral("--skzi-head"),
                       QStringLiteral("NKM-740K")});
    const CliRun text = cli.run({QStringLiteral("search")});
    ASSERT_EQ(text.exitCode, 0) << qPrintable(text.err);
    EXPECT_TRUE(text.out.contains(QStringLiteral("port: COM5\n")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("tachograph_number: 12345678\n")));
    EXPECT_EQ(text.err.trimmed(), device::deviceFoundText());

    const CliRun json = cli.run(
        {QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--port"), QStringLiteral("5")});
    ASSERT_EQ(json.exitCode, 0) << qPrintable(json.err);
    const QJsonObject o = json.json();
    EXPECT_EQ(o[QStringLiteral("port")].toString(), QStringLiteral("COM5"));
    EXPECT_EQ(o[QStringLiteral("tachograph_number")].toString(), QStringLiteral("12345678"));
    EXPECT_EQ(o[QStringLiteral("tachograph_number_fbu")].toString().size(), 13);
    EXPECT_TRUE(o[QStringLiteral("skzi_block_number")].toString().startsWith(QStringLiteral("NKM-740K-")));
    EXPECT_EQ(o[QStringLiteral("skzi_list_number")].toInt(), 3);
    EXPECT_EQ(json.out.count(u'\n'), 1) << "one JSON object, one line";

    const auto searches = ofOperation(cli.journal(), journal::Operation::Search);
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(column(searches[0], kPortColumn), QStringLiteral("COM 5"));
    expectWholeFrames(sim);
}

TEST_F(CliDevice, SkziBlockOfNoListNumberGivesNull) {
    TachographSim sim(ports, 2, {QStringLiteral("--skzi-head"), QStringLiteral("NKM-123")});
    const CliRun json = cli.run({QStringLiteral("search"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << qPrintable(json.err);
    EXPECT_TRUE(json.json()[QStringLiteral("skzi_list_number")].isNull());

    // Nor can write-calibration take one from it: refused unless the option gives it.
    const CliRun write = cli.run({QStringLiteral("write-calibration"), cli.job(sampleJob()),
                                  QStringLiteral("--port"), QStringLiteral("COM2")});
    EXPECT_EQ(write.exitCode, 2) << qPrintable(write.err);
    EXPECT_TRUE(write.err.contains(QStringLiteral("--skzi-list-number")));
    EXPECT_TRUE(sim.requests(QStringLiteral("write")).empty());
}

TEST_F(CliDevice, WriteCalibrationSendsTheWindowsBlockAndJournalsIt) {
    TachographSim sim(ports, 5);
    const QString job = cli.job(sampleJob());
    const CliRun write = cli.run({QStringLiteral("write-calibration"), job, QStringLiteral("--json")});
    ASSERT_EQ(write.exitCode, 0) << qPrintable(write.err);
    const QJsonObject o = write.json();
    EXPECT_EQ(o[QStringLiteral("result")].toString(), device::writeAcceptedText());
    EXPECT_EQ(o[QStringLiteral("port")].toString(), QStringLiteral("COM5"));
    ASSERT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
    const QByteArray sent =
        sim.requests(QStringLiteral("write"))[0].bytes.left(device::kCalibrationWriteRequestBytes);
    EXPECT_EQ(o[QStringLiteral("frame")].toString(), hexOf(sent));
    // The block of the job as the window packs it, with the list number of the identity (NKM-799B: 5).
    device::CalibrationInputs inputs;
    inputs.vin = QStringLiteral("XTA210990Y1234567");
    inputs.vrn = QStringLiteral("А123ВС77");
    inputs.countryIndex = 43;
    inputs.w = QStringLiteral("8000");
    inputs.l = QStringLiteral("3250");
    inputs.typeSize = QStringLiteral("315/80R22.5");
    inputs.speed = QStringLiteral("90");
    inputs.odometer = QStringLiteral("0012345,6");
    inputs.nextCalibration = QStringLiteral("15.03.2025");
    inputs.timeShiftHours = QStringLiteral("+3");
    inputs.timeShiftMinutes = QStringLiteral("30");
    inputs.workshopNumber = QStringLiteral("РФ0042");
    inputs.skziListNumber = QStringLiteral("5");
    const device::TCalibrationBlock block = device::PackCalibrationBlock(inputs);
    EXPECT_EQ(sim.requests(QStringLiteral("write"))[0].payload(),
              QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));

    const auto writes = ofOperation(cli.journal(), journal::Operation::CalibrationWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(column(writes[0], kVinColumn), inputs.vin);
    EXPECT_EQ(column(writes[0], kResultColumn), device::writeAcceptedText());
    // And, as from the window, the accepted job is kept in jobs/, the file it was opened from.
    const QStringList kept = QDir(cli.folder() + QStringLiteral("/jobs")).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].endsWith(QStringLiteral("_А123ВС77.txt"))) << qPrintable(kept[0]);
    EXPECT_EQ(readFile(cli.folder() + QStringLiteral("/jobs/") + kept[0]), readFile(job));

    // The dry run prints the very same frame, and sends nothing, not even a probe.
    const auto before = sim.requests().size();
    const CliRun dry = cli.run({QStringLiteral("write-calibration"), job, QStringLiteral("--dry-run"),
                                QStringLiteral("--skzi-list-number"), QStringLiteral("5")});
    ASSERT_EQ(dry.exitCode, 0) << qPrintable(dry.err);
    EXPECT_EQ(dry.out.trimmed(), hexOf(sent));
    EXPECT_EQ(dry.out.trimmed().size(), 2 * 223);
    EXPECT_EQ(sim.requests().size(), before);
    EXPECT_EQ(ofOperation(cli.journal(), journal::Operation::CalibrationWrite).size(), 1u);
}

TEST_F(CliDevice, EachFailureHasItsExitStatusAndTheWindowsText) {
    const QString sound = cli.job(sampleJob());
    const QString badW = cli.job(jobWith({{3, QStringLiteral("400")}}), QStringLiteral("bad-w.txt"));
    const QString badInterval = cli.job(jobWith({{15, QStringLiteral("9")}, {16, QStringLiteral("1500")}}),
                                        QStringLiteral("bad-gsm.txt"));
    device::CalibrationInputs w400;
    w400.w = QStringLiteral("400");
    const QString wMessage = [&] {
        for (const auto& f : device::ValidateCalibrationInputs(w400))
            if (f.message.contains(u'W'))
                return f.message;
        return QString();
    }();
    ASSERT_FALSE(wMessage.isEmpty());
    const device::CheckFailures gsmFailures =
        device::ValidateGsmIntervals({QStringLiteral("10.20.30.40"), QStringLiteral("7755"), QString(),
                                      QStringLiteral("9"), QStringLiteral("1500")});
    ASSERT_EQ(gsmFailures.size(), 2u);

    const struct {
        const char* what;
        QStringList simArguments; // empty: no tachograph at all
        QStringList arguments;
        int status;
        QString expectedMessage;
    } cases[] = {
        {"checks refuse the job",
         {QStringLiteral("--mode"), QStringLiteral("normal")},
         {QStringLiteral("write-calibration"), badW},
         2,
         wMessage},
        {"GSM checks refuse the intervals, both said",
         {QStringLiteral("--mode"), QStringLiteral("normal")},
         {QStringLiteral("write-gsm"), badInterval},
         2,
         gsmFailures[0].message + u'\n' + gsmFailures[1].message},
        {"no tachograph anywhere",
         {},
         {QStringLiteral("write-calibration"), sound},
         3,
         device::deviceNotFoundText()},
        {"the port given is not there",
         {},
         {QStringLiteral("read-gsm"), QStringLiteral("--port"), QStringLiteral("COM9")},
         3,
         device::portOpenErrorText()},
        {"the tachograph refuses the write",
         {QStringLiteral("--mode"), QStringLiteral("refuse")},
         {QStringLiteral("write-gsm"), sound, QStringLiteral("--port"), QStringLiteral("COM4")},
         4,
         device::exchangeFailedText()},
        {"the identity does not come whole",
         {QStringLiteral("--mode"), QStringLiteral("identity-cut")},
         {QStringLiteral("write-calibration"), sound, QStringLiteral("--port"), QStringLiteral("COM4")},
         4,
         device::identityUnreadText()},
        {"the GSM read is not answered",
         {QStringLiteral("--mode"), QStringLiteral("probe-only")},
         {QStringLiteral("read-gsm"), QStringLiteral("--port"), QStringLiteral("COM4")},
         4,
         device::exchangeFailedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TachographSim> sim;
        if (!c.simArguments.isEmpty())
            sim = std::make_unique<TachographSim>(ports, 4, c.simArguments);
        const CliRun run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(c.expectedMessage)) << qPrintable(run.err);
        // Refused by the checks: not even a probe went out.
        if (c.status == 2 && sim) {
            EXPECT_TRUE(sim->requests().empty());
        }
    }
}

// A control character in any text of a JOB file, wherever it would go (the tachograph, the journal, the
// kept job), is refused by the checks, naming its field; nothing is sent, journalled or kept. Before, a
// TAB in the VIN or an ESC in the VRN went into the block and the write exited 0.
TEST_F(CliDevice, AControlCharacterInAnyTextOfTheJobIsRefusedNamingItsField) {
    // The texts the device checks name by their labels; every other line by its number in the file.
    const QMap<int, QString> calibrationNames = {
        {0, QStringLiteral("Идентификационный номер (VIN)")},
        {1, QStringLiteral("Регистрационный номер (VRN)")},
        {5, QStringLiteral("Обозначение размера шин")},
        {17, QStringLiteral("Номер мастерской")},
    };
    // The lines of free text: all but the lists, the masked texts and the numbers the checks convert.
    const QSet<int> notText = {2, 3, 4, 6, 7, 8, 9, 10, 11, 15, 16};
    const char16_t controls[] = {0x09, 0x1B, 0x01, 0x07, 0x7F, 0x1F};
    int n = 0;
    for (int line = 0; line < settings::kLineCount; ++line) {
        if (notText.contains(line))
            continue;
        const char16_t c = controls[n++ % std::size(controls)];
        QString value = sampleJob()[line];
        value.insert(value.size() / 2, QChar(c));
        const QString name = calibrationNames.value(line, QStringLiteral("строка %1").arg(line + 1));
        SCOPED_TRACE(QStringLiteral("line %1, %2").arg(line).arg(int(c), 2, 16, QChar(u'0')).toStdString());
        const CliRun dry =
            cli.run({QStringLiteral("write-calibration"), cli.job(jobWith({{line, value}})),
                     QStringLiteral("--dry-run"), QStringLiteral("--skzi-list-number"), QStringLiteral("5")});
        EXPECT_EQ(dry.exitCode, 2) << qPrintable(dry.err);
        EXPECT_TRUE(dry.out.isEmpty()) << "no frame: " << qPrintable(dry.out);
        EXPECT_TRUE(dry.err.contains(QStringLiteral("«%1»").arg(name))) << qPrintable(dry.err);
        const QString code =
            QStringLiteral("0x") + QString::number(int(c), 16).toUpper().rightJustified(2, u'0');
        EXPECT_TRUE(dry.err.contains(code)) << qPrintable(dry.err);
    }

    // Against the tachograph: refused before the port is opened, nothing journalled, no job kept.
    TachographSim sim(ports, 4);
    const struct {
        const char* what;
        QStringList arguments;
        QString name;
    } cases[] = {
        {"a TAB in the VIN",
         {QStringLiteral("write-calibration"),
          cli.job(jobWith({{0, QStringLiteral("XTA21099\t0Y1234567")}}), QStringLiteral("vin.txt")),
          QStringLiteral("--port"), QStringLiteral("COM4")},
         calibrationNames[0]},
        {"an ESC in the VRN",
         {QStringLiteral("write-calibration"), cli.job(jobWith({{1, QStringLiteral("А123\x1B"
                                                                                   "ВС77")}}),
                                                       QStringLiteral("vrn.txt"))},
         calibrationNames[1]},
        {"an ESC in the connection string",
         {QStringLiteral("write-gsm"),
          cli.job(jobWith({{12, QStringLiteral("\"internet\x1B\",\"\",\"\"")}}), QStringLiteral("apn.txt")),
          QStringLiteral("--port"), QStringLiteral("COM4")},
         QStringLiteral("Строка подключения")},
        {"a TAB in the server's address",
         {QStringLiteral("write-gsm"),
          cli.job(jobWith({{13, QStringLiteral("10.20.30.40\t")}}), QStringLiteral("ip.txt"))},
         QStringLiteral("IP адресс")},
        {"a BEL in the owner's address, bound for the kept job",
         {QStringLiteral("write-gsm"),
          cli.job(jobWith({{35, QStringLiteral("г. Тверь\a")}}), QStringLiteral("owner.txt"))},
         QStringLiteral("строка 36")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(QStringLiteral("«%1»").arg(c.name))) << qPrintable(run.err);
    }
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(cli.journal().empty());
    EXPECT_FALSE(QDir(cli.folder() + QStringLiteral("/jobs")).exists());
}

// Messages say what happened: the dry run without a list number says only that it is missing, a port that
// does not open is named with the reason, and --log without a file says that it needs one.
TEST_F(CliDevice, MessagesSayWhatHappened) {
    const CliRun dry =
        cli.run({QStringLiteral("write-calibration"), cli.job(sampleJob()), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 2);
    EXPECT_TRUE(dry.err.contains(QStringLiteral("--skzi-list-number"))) << qPrintable(dry.err);
    EXPECT_FALSE(dry.err.contains(QStringLiteral("не является целым числом"))) << qPrintable(dry.err);
    EXPECT_EQ(dry.err.count(u'\n'), 1) << qPrintable(dry.err);

    // COM9 is absent from the ports folder: the port, its device and the system's reason are named.
    const CliRun absent =
        cli.run({QStringLiteral("read-gsm"), QStringLiteral("--port"), QStringLiteral("COM9")});
    EXPECT_EQ(absent.exitCode, 3);
    EXPECT_TRUE(absent.err.startsWith(device::portOpenErrorText())) << qPrintable(absent.err);
    EXPECT_TRUE(absent.err.contains(QStringLiteral("COM 9 (") + ports.entry(9) + QStringLiteral("): ")))
        << qPrintable(absent.err);
    EXPECT_TRUE(absent.err.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << qPrintable(absent.err);
    // The GSM write, which reads no identity first, says the same of its port.
    const CliRun write = cli.run({QStringLiteral("write-gsm"), cli.job(sampleJob()), QStringLiteral("--port"),
                                  QStringLiteral("COM9")});
    EXPECT_EQ(write.exitCode, 3);
    EXPECT_TRUE(write.err.contains(QStringLiteral("COM 9 (") + ports.entry(9) + QStringLiteral("): ")))
        << qPrintable(write.err);

    for (const QStringList& arguments : {QStringList{QStringLiteral("search"), QStringLiteral("--log")},
                                         QStringList{QStringLiteral("--log")},
                                         QStringList{QStringLiteral("--log"), QStringLiteral("search")},
                                         QStringList{QStringLiteral("--log="), QStringLiteral("search")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliRun log = cli.run(arguments);
        EXPECT_EQ(log.exitCode, 1);
        EXPECT_TRUE(log.err.startsWith(QStringLiteral("orlix-kalibr: --log needs a file")))
            << qPrintable(log.err);
    }
}

TEST_F(CliDevice, GsmWriteThenReadIntoAJobRewritesOnlyItsGsmLines) {
    TachographSim sim(ports, 7);
    const QString connection = QStringLiteral("\"internet\",\"gsmuser\",\"gsmSecret123\"");
    const CliRun write = cli.run({QStringLiteral("write-gsm"),
                                  cli.job(jobWith({{12, connection},
                                                   {13, QStringLiteral("192.168.100.200")},
                                                   {14, QStringLiteral("9001")},
                                                   {15, QStringLiteral("45")},
                                                   {16, QStringLiteral("7")}})),
                                  QStringLiteral("--json")});
    ASSERT_EQ(write.exitCode, 0) << qPrintable(write.err);
    EXPECT_EQ(write.json()[QStringLiteral("result")].toString(), device::writeAcceptedText());
    ASSERT_EQ(sim.requests(QStringLiteral("gsm_write")).size(), 1u);
    // The frame as it went, the login and password masked as the journal masks them.
    EXPECT_EQ(write.json()[QStringLiteral("frame")].toString(),
              hexOf(device::bytesForShowing(
                  device::RequestKind::GsmWrite, false,
                  sim.requests(QStringLiteral("gsm_write"))[0].bytes.left(device::kGsmWriteRequestBytes))));
    EXPECT_EQ(ofOperation(cli.journal(), journal::Operation::GsmWrite).size(), 1u);

    // A job with other GSM lines, one line ended by a lone LF, and text the reader keeps as it is.
    QByteArray bytes = settings::encode(jobWith({{34, QStringLiteral("ООО «Ромашка»")}}));
    const qsizetype firstEnd = bytes.indexOf("\r\n");
    bytes.remove(firstEnd, 1); // line 0 ends in LF alone
    const QString job = cli.file(QStringLiteral("into.txt"));
    writeFile(job, bytes);

    const CliRun read =
        cli.run({QStringLiteral("read-gsm"), QStringLiteral("--into"), job, QStringLiteral("--json")});
    ASSERT_EQ(read.exitCode, 0) << qPrintable(read.err);
    const QJsonObject o = read.json();
    EXPECT_EQ(o[QStringLiteral("server_address")].toString(), QStringLiteral("192.168.100.200"));
    EXPECT_EQ(o[QStringLiteral("server_port")].toString(), QStringLiteral("9001"));
    EXPECT_EQ(o[QStringLiteral("transfer_interval_s")].toInt(), 40); // 45 is sent as 4
    EXPECT_EQ(o[QStringLiteral("storage_interval_s")].toInt(), 5);   // 7 is sent as 1
    // The operator's login and password are shown only when asked for, in the JSON and in the text;
    // the job --into names gets them as read.
    const QString masked = QStringLiteral("\"internet\",\"***\",\"***\"");
    EXPECT_EQ(o[QStringLiteral("connection_string")].toString(), masked);
    EXPECT_FALSE(read.out.contains(QStringLiteral("gsmSecret123"))) << qPrintable(read.out);
    const CliRun shown =
        cli.run({QStringLiteral("read-gsm"), QStringLiteral("--json"), QStringLiteral("--show-secrets")});
    ASSERT_EQ(shown.exitCode, 0) << qPrintable(shown.err);
    EXPECT_EQ(shown.json()[QStringLiteral("connection_string")].toString(), connection);
    const CliRun text = cli.run({QStringLiteral("read-gsm")});
    ASSERT_EQ(text.exitCode, 0) << qPrintable(text.err);
    EXPECT_TRUE(text.out.contains(QStringLiteral("connection_string: ") + masked)) << qPrintable(text.out);
    EXPECT_FALSE(text.out.contains(QStringLiteral("gsmuser"))) << qPrintable(text.out);

    const QByteArray after = readFile(job);
    const QStringList was = settings::decodeLines(bytes), now = settings::decodeLines(after);
    ASSERT_EQ(now.size(), was.size());
    EXPECT_EQ(now[13], QStringLiteral("192.168.100.200"));
    EXPECT_EQ(now[14], QStringLiteral("9001"));
    EXPECT_EQ(now[12], connection);
    EXPECT_EQ(now[15], QStringLiteral("40"));
    EXPECT_EQ(now[16], QStringLiteral("5"));
    // Every byte before line 12 and after line 16 is as it was.
    auto offsetOfLine = [](const QByteArray& b, int line) {
        qsizetype at = 0;
        for (int i = 0; i < line; ++i)
            at = b.indexOf('\n', at) + 1;
        return at;
    };
    EXPECT_EQ(after.left(offsetOfLine(after, 12)), bytes.left(offsetOfLine(bytes, 12)));
    EXPECT_EQ(after.mid(offsetOfLine(after, 17)), bytes.mid(offsetOfLine(bytes, 17)));
    EXPECT_TRUE(settings::parse(after)) << "still a job the window opens";
}

// --json shows the GSM frame as sent, but with the login and password masked as the journal and the log
// mask them: the JSON goes into scripts' logs and tickets (the password was there in hex).
TEST_F(CliDevice, GsmWriteJsonShowsTheFrameWithTheLoginAndPasswordMasked) {
    TachographSim sim(ports, 7);
    const QString connection = QStringLiteral("\"internet.mts.ru\",\"mts\",\"s3cret\"");
    const CliRun write = cli.run(
        {QStringLiteral("write-gsm"), cli.job(jobWith({{12, connection}})), QStringLiteral("--json")});
    ASSERT_EQ(write.exitCode, 0) << qPrintable(write.err);
    ASSERT_EQ(sim.requests(QStringLiteral("gsm_write")).size(), 1u);
    const QByteArray sent =
        sim.requests(QStringLiteral("gsm_write"))[0].bytes.left(device::kGsmWriteRequestBytes);
    ASSERT_TRUE(sent.contains("s3cret")) << "the tachograph gets the password itself";

    // The frame's bytes but the connection string's, which hold the masked text padded with 0x00.
    const qsizetype at = qsizetype(device::kFrameHeaderSize + device::gsm_offset::ConnectionString);
    const qsizetype width = qsizetype(device::gsm_offset::ConnectionStringSize);
    QByteArray expected = sent;
    expected.replace(at, width, QByteArray("\"internet.mts.ru\",\"***\",\"***\"").leftJustified(width, '\0'));
    const QString frame = write.json()[QStringLiteral("frame")].toString();
    EXPECT_EQ(frame, hexOf(expected));
    EXPECT_FALSE(frame.contains(hexOf("s3cret"))) << qPrintable(frame);
    EXPECT_FALSE(frame.contains(hexOf("\"mts\""))) << qPrintable(frame);
}

TEST_F(CliDevice, TextFormPutsTheResultOnStandardOutputAndTheMessagesOnStandardError) {
    TachographSim sim(ports, 6);
    const QString job = cli.job(sampleJob());
    const struct {
        const char* what;
        QStringList arguments;
        QString out; // the whole of standard output
        QString err; // the whole of standard error
    } cases[] = {
        {"calibration write",
         {QStringLiteral("write-calibration"), job, QStringLiteral("--port"), QStringLiteral("6")},
         device::writeAcceptedText() + u'\n',
         QString()},
        {"GSM write, searched",
         {QStringLiteral("write-gsm"), job},
         device::writeAcceptedText() + u'\n',
         device::deviceFoundText() + u'\n'},
        {"GSM read",
         {QStringLiteral("read-gsm"), QStringLiteral("--port"), QStringLiteral("COM6")},
         QStringLiteral(
             "server_address: 10.20.30.40\nserver_port: 7755\nconnection_string: \"internet\",\"\",\"\"\n"
             "transfer_interval_s: 60\nstorage_interval_s: 10\n"),
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli.run(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CliDevice, CtrlCInASearchStopsAfterTheProbeUnderWay) {
    // Two silent ports before the tachograph: each probe waits its full time for nothing.
    TachographSim silent1(ports, 1, {QStringLiteral("--mode"), QStringLiteral("silent")});
    TachographSim silent2(ports, 2, {QStringLiteral("--mode"), QStringLiteral("silent")});
    TachographSim sim(ports, 3);
    auto process = cli.start({QStringLiteral("search")});
    ASSERT_TRUE(waitForRequest(silent1, QStringLiteral("probe")));
    ::kill(static_cast<pid_t>(process->processId()), SIGINT);
    const CliRun run = CliFolder::finish(*process);
    EXPECT_EQ(run.exitCode, 130) << qPrintable(run.err);
    EXPECT_TRUE(sim.requests().empty()) << "the scan went no further";
    expectWholeFrames(silent1);
    expectWholeFrames(silent2);
    // The port was let go: the next search runs through the same ports and finds the tachograph.
    EXPECT_EQ(cli.run({QStringLiteral("search")}).exitCode, 0);
}

TEST_F(CliDevice, CtrlCInAWriteNeverCutsAFrameAndJournalsWhatWasSent) {
    TachographSim sim(ports, 5);
    auto process = cli.start({QStringLiteral("write-calibration"), cli.job(sampleJob()),
                              QStringLiteral("--port"), QStringLiteral("COM5")});
    ASSERT_TRUE(waitForRequest(sim, QStringLiteral("identity")));
    ::kill(static_cast<pid_t>(process->processId()), SIGINT);
    const CliRun run = CliFolder::finish(*process);
    EXPECT_EQ(run.exitCode, 130) << qPrintable(run.err);
    expectWholeFrames(sim);
    // However late the signal came, a write that went out is journalled and none that did not.
    EXPECT_EQ(ofOperation(cli.journal(), journal::Operation::CalibrationWrite).size(),
              sim.requests(QStringLiteral("write")).size());
    // The port is free again.
    EXPECT_EQ(cli.run({QStringLiteral("search"), QStringLiteral("--port"), QStringLiteral("COM5")}).exitCode,
              0);
}

TEST_F(CliDevice, TwoWritesOnTwoTachographsAtOnceAreBothWrittenAndJournalled) {
    TachographSim first(ports, 3, {QStringLiteral("--number"), QStringLiteral("11111111")});
    TachographSim second(ports, 7, {QStringLiteral("--number"), QStringLiteral("22222222")});
    const QString job = cli.job(sampleJob());
    auto a = cli.start(
        {QStringLiteral("write-calibration"), job, QStringLiteral("--port"), QStringLiteral("COM3")});
    auto b = cli.start(
        {QStringLiteral("write-calibration"), job, QStringLiteral("--port"), QStringLiteral("COM7")});
    const CliRun ra = CliFolder::finish(*a), rb = CliFolder::finish(*b);
    EXPECT_EQ(ra.exitCode, 0) << qPrintable(ra.err);
    EXPECT_EQ(rb.exitCode, 0) << qPrintable(rb.err);
    EXPECT_EQ(first.requests(QStringLiteral("write")).size(), 1u);
    EXPECT_EQ(second.requests(QStringLiteral("write")).size(), 1u);
    QStringList ports;
    for (const auto& r : ofOperation(cli.journal(), journal::Operation::CalibrationWrite))
        ports << column(r, kPortColumn);
    ports.sort();
    EXPECT_EQ(ports, (QStringList{QStringLiteral("COM 3"), QStringLiteral("COM 7")}));
}

// A signal that comes while the tachograph takes a write is honoured once the write's outcome is whole:
// the write is reported as the success it is (status 0, not 130), journalled and its job kept, so that
// a script that trusts the status does not write it again.
TEST_F(CliDevice, ASignalDuringAWriteTheTachographTookStillEndsWithZero) {
    const QString job = cli.job(sampleJob());
    int written = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The reply comes 100 ms late: the signal arrives while the program waits for it.
        TachographSim sim(ports, 5, {"--mode", "late", "--late-ms", "100"});
        auto process = cli.start({QStringLiteral("write-calibration"), job, QStringLiteral("--port"),
                                  QStringLiteral("COM5"), QStringLiteral("--json")});
        ASSERT_TRUE(waitForRequest(sim, QStringLiteral("write")));
        ::kill(static_cast<pid_t>(process->processId()), signal);
        const CliRun run = CliFolder::finish(*process);
        ++written;
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
        const QJsonObject o = run.json();
        EXPECT_EQ(o[QStringLiteral("result")].toString(), device::writeAcceptedText());
        EXPECT_TRUE(o[QStringLiteral("journal")].toObject()[QStringLiteral("kept")].toBool());
        EXPECT_TRUE(o[QStringLiteral("kept_job")].toObject()[QStringLiteral("kept")].toBool());
        const auto writes = ofOperation(cli.journal(), journal::Operation::CalibrationWrite);
        ASSERT_EQ(writes.size(), static_cast<std::size_t>(written));
        EXPECT_EQ(column(writes.back(), kResultColumn), device::writeAcceptedText());
        EXPECT_EQ(QDir(cli.folder() + QStringLiteral("/jobs")).entryList(QDir::Files).size(), written);
    }
}

// "write-gsm --port" reads the identity before the GSM frame (the operator's credentials among its
// bytes) goes, as every write of the command line does: the frame goes only to a tachograph that
// answered as one, and the journal's row carries its numbers for "journal --tachograph".
TEST_F(CliDevice, GsmWriteToAPortGivenReadsTheIdentityFirstAndJournalsIt) {
    const QString job = cli.job(sampleJob());
    TachographSim sim(ports, 4, {"--number", "12345678"});
    const CliRun run =
        cli.run({QStringLiteral("write-gsm"), job, QStringLiteral("--port"), QStringLiteral("COM4")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, QStringLiteral("identity"));
    EXPECT_EQ(requests[1].command, QStringLiteral("gsm_write"));
    const auto writes = ofOperation(cli.journal(), journal::Operation::GsmWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value(QStringLiteral("Номер тахографа")), QStringLiteral("12345678"));
    EXPECT_EQ(writes[0].value(QStringLiteral("Номер блока СКЗИ")), QStringLiteral("NKM-799B-00012345"));
    const CliRun found = cli.run({QStringLiteral("journal"), QStringLiteral("--tachograph"),
                                  QStringLiteral("12345678"), QStringLiteral("--json")});
    EXPECT_EQ(found.json()[QStringLiteral("records")].toArray().size(), 1);

    // A device that gives no whole identity gets no GSM frame at all.
    TachographSim cut(ports, 6, {"--mode", "identity-cut"});
    const CliRun refused =
        cli.run({QStringLiteral("write-gsm"), job, QStringLiteral("--port"), QStringLiteral("COM6")});
    EXPECT_EQ(refused.exitCode, 4) << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(device::identityUnreadText())) << qPrintable(refused.err);
    EXPECT_TRUE(cut.requests(QStringLiteral("gsm_write")).empty());
}

// Another program holds the journal for 3 s, longer than a record waits for it: the tachograph took
// the write and its job is kept, but its row is not. The status says so (6, not 0), and so does the
// JSON, which names what was not kept and why.
TEST_F(CliDevice, AJournalHeldForThreeSecondsEndsWithSixAndTheJsonSaysWhich) {
    TachographSim sim(ports, 5);
    const QString job = cli.job(sampleJob());
    // Held past the command's end, so that the command's 2 s wait for the journal runs out however long
    // its start and its exchanges take on a loaded machine (a fixed 3 s hold could end before it asked).
    LockHolder holder(cli.folder() + QStringLiteral("/journal.csv"), std::chrono::seconds(120));
    ASSERT_TRUE(holder.locked());
    const CliRun run = cli.run({QStringLiteral("write-calibration"), job, QStringLiteral("--port"),
                                QStringLiteral("COM5"), QStringLiteral("--json")});
    holder.stop();
    EXPECT_EQ(run.exitCode, 6) << qPrintable(run.err);
    const QJsonObject o = run.json();
    EXPECT_EQ(o[QStringLiteral("exit_status")].toInt(), 6);
    EXPECT_EQ(o[QStringLiteral("result")].toString(), device::writeAcceptedText());
    const QJsonObject journalKept = o[QStringLiteral("journal")].toObject();
    EXPECT_FALSE(journalKept[QStringLiteral("kept")].toBool());
    EXPECT_EQ(journalKept[QStringLiteral("reason")].toString(), QStringLiteral("файл журнала занят"));
    EXPECT_TRUE(o[QStringLiteral("kept_job")].toObject()[QStringLiteral("kept")].toBool());
    const QJsonArray messages = o[QStringLiteral("messages")].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toString(), device::writeAcceptedText());
    EXPECT_TRUE(messages[1].toString().startsWith(QStringLiteral("Запись о работе не сохранена в журнале")));
    EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
    EXPECT_TRUE(ofOperation(cli.journal(), journal::Operation::CalibrationWrite).empty());
}

// ---- the sticker ----

TEST(CliSticker, TheFileIsByteForByteTheWindowsSaveOfTheSameJob) {
    CliFolder cli;
    const QString job = cli.job(sampleJob());
    QTemporaryDir windowFolder;
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(windowFolder.path());
    // The window and the program each read the clock; a run that straddles midnight is made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDate day = QDate::currentDate();
        FormFixture f;
        FileDialogAnswers dialogs;
        FolderOpenRecorder folders;
        dialogs.answers.push_back(job);
        f.form->Open_File_Button->click();
        f.switchToTab(2);
        f.form->Print_Button->click();
        const QByteArray window = readFile(windowFolder.filePath(QStringLiteral("А123ВС77.bmp")));
        ASSERT_FALSE(window.isEmpty()) << qPrintable(f.messages.texts().join(u'\n'));

        const QString out = cli.file(QStringLiteral("sticker.bmp"));
        const CliRun run =
            cli.run({QStringLiteral("sticker"), job, QStringLiteral("--out"), out, QStringLiteral("--json")});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_EQ(run.json()[QStringLiteral("file")].toString(), out);
        if (QDate::currentDate() != day)
            continue;
        EXPECT_TRUE(readFile(out) == window) << "the two files differ";
        break;
    }
    platform::setProgramFolderOverride(previous);

    // A file that cannot be written is an output failure.
    const CliRun unwritable = cli.run({QStringLiteral("sticker"), job, QStringLiteral("--out"),
                                       cli.file(QStringLiteral("no/such/folder/s.bmp"))});
    EXPECT_EQ(unwritable.exitCode, 5);
}

TEST(CliSticker, PrintsWhatTheWindowPrintsAfterThePreview) {
    PrivateCups cups;
    QString reason;
    ASSERT_TRUE(cups.start(&reason)) << qPrintable(reason);
    ASSERT_TRUE(cups.addPdfQueue(QStringLiteral("label300"), 300, &reason)) << qPrintable(reason);
    cups.useFromThisProcess(); // and so the program's process, which inherits the scheduler's address
    CliFolder cli;
    const QString job = cli.job(sampleJob());
    const QString queue = QStringLiteral("label300");
    const QString printed = cups.outputFile(queue);

    // The window: the job opened, the sticker tab shown, "Просмотр", and the preview printed.
    QImage windowPage;
    {
        FormFixture f;
        FileDialogAnswers dialogs;
        dialogs.answers.push_back(job);
        f.form->Open_File_Button->click();
        f.switchToTab(2);
        f.form->Prosmotr_Button->click();
        const auto done =
            sticker::printStickerPreview(f.find<app::TImage>("Image1")->pictureOrNull(), {queue});
        ASSERT_TRUE(done) << qPrintable(done.error());
        ASSERT_TRUE(cups.waitForCompletedJobs(queue, 1, &reason)) << qPrintable(reason);
        windowPage = renderPage(printed, 150, cli.file(QStringLiteral("window")), &reason);
        ASSERT_FALSE(windowPage.isNull()) << qPrintable(reason);
        QFile::remove(printed);
    }

    const CliRun run =
        cli.run({QStringLiteral("sticker"), job, QStringLiteral("--print"), queue, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(run.json()[QStringLiteral("queue")].toString(), queue);
    EXPECT_GT(run.json()[QStringLiteral("job_id")].toInt(), 0);
    ASSERT_TRUE(cups.waitForCompletedJobs(queue, 2, &reason)) << qPrintable(reason);
    EXPECT_EQ(pdfPages(printed, &reason), 1) << qPrintable(reason);
    const QImage page = renderPage(printed, 150, cli.file(QStringLiteral("cli")), &reason);
    ASSERT_FALSE(page.isNull()) << qPrintable(reason);
    EXPECT_TRUE(page == windowPage) << "the two pages differ";
    // And the page is the sticker, not a blank one: black at its top left, where the picture goes.
    EXPECT_FALSE(
        blackBoundsMm(printed, QRectF(0, 0, 150, 40), 150, cli.file(QStringLiteral("bounds")), &reason)
            .isNull())
        << qPrintable(reason);

    // A queue the scheduler does not have: the output could not be made.
    EXPECT_EQ(cli.run({QStringLiteral("sticker"), job, QStringLiteral("--print"), QStringLiteral("nowhere")})
                  .exitCode,
              5);
}

// ---- the certificate ----

// The document's text as a reader sees it.
QString documentText(const QString& file) {
    QProcess p;
    if (file.endsWith(QStringLiteral(".pdf"))) {
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    } else {
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("content.xml")});
    }
    p.waitForFinished(60000);
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The .odt's text without its markup; a space element stands for a space.
    text.replace(QRegularExpression(QStringLiteral("<text:s[^>]*/>")), QStringLiteral(" "));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

TEST(CliCertificate, PdfAndOdtHoldAllTwentyThreeValues) {
    CliFolder cli;
    // Every value distinct, so that each of the 23 rows is seen in its own place.
    const QString job = cli.job(jobWith({{32, QStringLiteral("МАЗ-5440")},
                                         {33, QStringLiteral("2018")},
                                         {41, QStringLiteral("+21")},
                                         {43, QStringLiteral("8,7")},
                                         {44, QStringLiteral("13")},
                                         {48, QStringLiteral("ПК-78")},
                                         {49, QStringLiteral("4")},
                                         {50, QStringLiteral("5")}}));
    const QDate day = QDate::currentDate();
    const QStringList expected = {
        QStringLiteral("ООО Тахосервис"),
        QStringLiteral("ИП Иванов"),
        QStringLiteral("г. Тверь"),
        QStringLiteral("А123ВС77"),
        QStringLiteral("XTA210990Y1234567"),
        QStringLiteral("2018"),
        QStringLiteral("0012345,6"),
        QStringLiteral("МАЗ-5440"),
        QStringLiteral("АО ТАРВИК, ВЕЛМОР ORLIX"),
        QStringLiteral("13000042"),
        QStringLiteral("NKM-799B-0001234"),
        QStringLiteral("+21"),
        QStringLiteral("8,7"),
        QStringLiteral("13"),
        QStringLiteral("315/80R22.5"),
        QStringLiteral("3250"),
        QStringLiteral("8000"),
        QStringLiteral("9"),
        QStringLiteral("4"),
        QStringLiteral("5"),
        QStringLiteral("ПК-78"),
    };
    for (const char* extension : {"pdf", "odt"}) {
        SCOPED_TRACE(extension);
        const QString out = cli.file(QStringLiteral("certificate.") + QString::fromLatin1(extension));
        const CliRun run = cli.run(
            {QStringLiteral("certificate"), job, QStringLiteral("--out"), out, QStringLiteral("--json")});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        EXPECT_EQ(run.json()[QStringLiteral("file")].toString(), out);
        // Its JSON says the status, and the messages even when there are none.
        EXPECT_EQ(run.json()[QStringLiteral("exit_status")].toInt(-1), 0);
        EXPECT_TRUE(run.json()[QStringLiteral("messages")].isArray()) << qPrintable(run.out);
        const QString text = documentText(out);
        for (const QString& value : expected)
            EXPECT_TRUE(text.contains(value))
                << qPrintable(value) << " not in " << qPrintable(text.left(2000));
        // W and K are both 8000: two rows of it; the date row is the day of the run.
        EXPECT_GE(text.count(QStringLiteral("8000")), 2);
        if (QDate::currentDate() == day) {
            EXPECT_TRUE(text.contains(day.toString(QStringLiteral("dd.MM.yyyy"))));
        }
    }
    // The office of the command is gone with it: no process is left running with its profile (the one
    // kept in the cache folder), and nothing is left in the temporary folder.
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), cli.cache()});
    pgrep.waitForFinished();
    EXPECT_TRUE(pgrep.readAllStandardOutput().trimmed().isEmpty());
    EXPECT_TRUE(QDir(cli.tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Processes whose command line holds the text (the offices started with the command's profile).
std::vector<pid_t> processesWith(const QString& text) {
    std::vector<pid_t> found;
    const QByteArray wanted = QFile::encodeName(text);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && pid != ::getpid() &&
            readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(wanted))
            found.push_back(pid);
    }
    return found;
}

// SIGTERM (a service manager) or SIGHUP (the terminal closed) while the command's office starts: the
// start is abandoned at its next step, the office ended, and the
// command ends with 128 + the signal's number. No office, temporary profile, temporary file or socket is
// left behind; the kept profile stays for the next command.
TEST(CliCertificate, SigtermOrSighupWhileTheOfficeStartsLeaveNothingBehind) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        CliFolder cli;
        const QString out = cli.file(QStringLiteral("certificate.pdf"));
        auto process =
            cli.start({QStringLiteral("certificate"), cli.job(sampleJob()), QStringLiteral("--out"), out});
        bool started = false;
        for (int waited = 0; waited < 120000 && !started; waited += 10) {
            started = !processesWith(cli.cache()).empty();
            if (!started)
                QThread::msleep(10);
        }
        ASSERT_TRUE(started) << "no office was started";
        ::kill(static_cast<pid_t>(process->processId()), signal);
        const CliRun run = CliFolder::finish(*process);
        EXPECT_EQ(run.exitCode, 128 + signal) << qPrintable(run.err);
        EXPECT_FALSE(QFile::exists(out));
        const std::vector<pid_t> left = processesWith(cli.cache());
        EXPECT_TRUE(left.empty()) << "an office of the command is still running";
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        const QString kept = cli.cache() + QStringLiteral("/velmor-orlix-kalibr/command-line-office-profile");
        for (const QString& folder : {cli.tmp(), kept + QStringLiteral("/kalibr-temporary")})
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                << qPrintable(folder) << ": "
                << qPrintable(QDir(folder)
                                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                                  .join(u' '));
        EXPECT_EQ(QDir(cli.cache() + QStringLiteral("/velmor-orlix-kalibr"))
                      .entryList({QStringLiteral("command-line-office-profile-*")}, QDir::AllEntries),
                  QStringList())
            << "a temporary profile is left";
    }
}

// ---- the journal ----

TEST(CliJournal, RecordsFromTheMovedFilesComeFirstAndTheFiltersHold) {
    CliFolder cli;
    // Three records, each moving the journal before it (a limit of one byte): two moved files and
    // journal.csv, the oldest record in the first moved file.
    const struct {
        QString vin;
        QDateTime time;
    } made[] = {
        {QStringLiteral("VIN00000000000001"), QDateTime(QDate(2025, 1, 10), QTime(9, 0))},
        {QStringLiteral("VIN00000000000002"), QDateTime(QDate(2025, 2, 10), QTime(9, 0))},
        {QStringLiteral("VIN00000000000003"), QDateTime(QDate(2025, 3, 10), QTime(9, 0))},
    };
    for (const auto& m : made) {
        journal::Record record;
        record.time = m.time;
        record.operation = journal::Operation::CalibrationWrite;
        record.device.port = QStringLiteral("COM 5");
        record.calibration.vin = m.vin;
        record.calibration.vrn = QStringLiteral("=HYPERLINK(\"x\")"); // guarded in the file, plain when read
        record.result = device::writeAcceptedText();
        ASSERT_TRUE(journal::appendRecord(cli.folder(), record, 1));
    }
    ASSERT_EQ(journal::journalFiles(cli.folder()).size(), 3);

    const CliRun all = cli.run({QStringLiteral("journal"), QStringLiteral("--json")});
    ASSERT_EQ(all.exitCode, 0) << qPrintable(all.err);
    const QJsonArray records = all.json()[QStringLiteral("records")].toArray();
    ASSERT_EQ(records.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].toObject()[QStringLiteral("vin")].toString(), made[i].vin);
    EXPECT_EQ(records[0].toObject()[QStringLiteral("vrn")].toString(), QStringLiteral("=HYPERLINK(\"x\")"));
    // One key a column, and the row's digest in the file.
    EXPECT_EQ(records[0].toObject().keys().size(), journal::columnNames().size() + 1);
    EXPECT_TRUE(
        journal::isChainDigest(records[0].toObject()[QStringLiteral("chain_digest")].toString().toLatin1()));

    const struct {
        const char* what;
        QStringList arguments;
        QStringList vins;
    } cases[] = {
        {"by VIN", {QStringLiteral("--vin"), made[1].vin}, {made[1].vin}},
        {"since a day",
         {QStringLiteral("--since"), QStringLiteral("2025-02-10")},
         {made[1].vin, made[2].vin}},
        {"by a VRN none has", {QStringLiteral("--vrn"), QStringLiteral("А123ВС77")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run =
            cli.run(QStringList{QStringLiteral("journal"), QStringLiteral("--json")} + c.arguments);
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
        QStringList vins;
        for (const auto& r : run.json()[QStringLiteral("records")].toArray())
            vins << r.toObject()[QStringLiteral("vin")].toString();
        EXPECT_EQ(vins, c.vins);
    }
    // The text form is the journal's own CSV, header first.
    const CliRun text = cli.run({QStringLiteral("journal")});
    EXPECT_TRUE(
        text.out.startsWith(QString::fromUtf8(journal::csvLine(journal::columnNames())).chopped(2) + u'\n'));
    EXPECT_EQ(text.out.count(u'\n'), 4);
}

// A record torn by a crash (the program killed, a power cut) no longer makes the whole journal unreadable
// ("кавычка не закрыта", exit 5, for good): every whole record is listed, oldest first, the moved files'
// too, and the torn rows are named by file and line in a warning; the command succeeds.
TEST(CliJournal, ATornJournalListsEveryWholeRecordAndNamesTheTornRows) {
    CliFolder cli;
    auto line = [](const QString& vin, const QString& result) {
        journal::Record record;
        record.time = QDateTime(QDate(2025, 3, 10), QTime(9, 0));
        record.operation = journal::Operation::CalibrationWrite;
        record.device.port = QStringLiteral("COM 5");
        record.calibration.vin = vin;
        record.calibration.vrn = QStringLiteral("А1;23ВС77"); // quoted in the file
        record.result = result;
        return journal::chainedLine(journal::kChainSeed, journal::csvLine(journal::fields(record)));
    };
    // Two lines, as a port that did not open leaves it.
    const QString twoLines = QStringLiteral("Ошибка открытия порта\nПроизошла ошибка, повторите попытку.");
    const QByteArray first = line(QStringLiteral("VIN00000000000001"), twoLines);
    const QByteArray torn = line(QStringLiteral("VIN00000000000002"), twoLines);
    const QByteArray third = line(QStringLiteral("VIN00000000000003"), device::writeAcceptedText());
    const QByteArray fourth = line(QStringLiteral("VIN00000000000004"), device::writeAcceptedText());
    // The moved file: a torn row ended by the next record (lines 4 and 5), then a whole one.
    writeFile(cli.folder() + QStringLiteral("/journal-20250310.csv"),
              journal::csvFileStart() + first + torn.left(torn.indexOf(";\"А1") + 4) + "\"\r\n" + third);
    // journal.csv: its last record cut inside its quoted VRN by a crash.
    writeFile(cli.folder() + QStringLiteral("/journal.csv"),
              journal::csvFileStart() + first + fourth + torn.left(torn.indexOf(";\"А1") + 4));

    const CliRun run = cli.run({QStringLiteral("journal"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    QStringList vins;
    for (const auto& r : run.json()[QStringLiteral("records")].toArray())
        vins << r.toObject()[QStringLiteral("vin")].toString();
    EXPECT_EQ(vins, (QStringList{QStringLiteral("VIN00000000000001"), QStringLiteral("VIN00000000000003"),
                                 QStringLiteral("VIN00000000000001"), QStringLiteral("VIN00000000000004")}));
    const QStringList warnings = run.json()[QStringLiteral("messages")].toVariant().toStringList();
    ASSERT_EQ(warnings.size(), 2) << qPrintable(warnings.join(u'\n'));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("«journal-20250310.csv», строка 4")))
        << qPrintable(warnings[0]);
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("«journal.csv», строка 5"))) << qPrintable(warnings[1]);

    // The text form: the records on standard output, the warnings on standard error.
    const CliRun text = cli.run({QStringLiteral("journal")});
    EXPECT_EQ(text.exitCode, 0) << qPrintable(text.err);
    EXPECT_EQ(text.out.count(QStringLiteral("VIN0000000000000")), 4);
    EXPECT_TRUE(text.err.contains(QStringLiteral("«journal.csv», строка 5"))) << qPrintable(text.err);
}

// journal --verify: a whole chain is said and ends with 0, a torn last row is named as the listing names
// it and is no break, a row changed by hand is named by file and line and ends with 7.
TEST(CliJournal, VerifyNamesTheRowWhereTheChainBreaksAndEndsWithSeven) {
    CliFolder cli;
    for (int n = 1; n <= 3; ++n) {
        journal::Record record;
        record.time = QDateTime(QDate(2025, 3, n), QTime(9, 0));
        record.operation = journal::Operation::CalibrationWrite;
        record.calibration.vin = QStringLiteral("VIN0000000000000%1").arg(n);
        record.result = device::writeAcceptedText();
        ASSERT_TRUE(journal::appendRecord(cli.folder(), record, 1)); // each in a file of its own
    }
    const QStringList files = journal::journalFiles(cli.folder());
    ASSERT_EQ(files.size(), 3);

    const CliRun whole = cli.run({QStringLiteral("journal"), QStringLiteral("--verify")});
    EXPECT_EQ(whole.exitCode, 0) << qPrintable(whole.err);
    EXPECT_TRUE(whole.out.contains(QStringLiteral("Цепочка журнала цела: проверено строк — 3")))
        << qPrintable(whole.out);

    // A crash cut the last row short: named, and still whole.
    const QString newest = cli.folder() + QStringLiteral("/journal.csv");
    writeFile(newest, readFile(newest) + "2025-03-04T09:00:00+03:00;Запись кал");
    const CliRun torn =
        cli.run({QStringLiteral("journal"), QStringLiteral("--verify"), QStringLiteral("--json")});
    EXPECT_EQ(torn.exitCode, 0) << qPrintable(torn.err);
    EXPECT_TRUE(torn.json()[QStringLiteral("whole")].toBool());
    EXPECT_EQ(torn.json()[QStringLiteral("rows_checked")].toInt(), 3);
    EXPECT_TRUE(torn.json()[QStringLiteral("first_break")].isNull());
    EXPECT_EQ(torn.json()[QStringLiteral("torn_rows")].toArray().size(), 1);
    EXPECT_TRUE(torn.err.contains(QStringLiteral("«journal.csv», строка 3, оборвана")))
        << qPrintable(torn.err);

    // A VIN changed by hand in the middle file.
    const QString middle = cli.folder() + u'/' + files[1];
    QByteArray bytes = readFile(middle);
    ASSERT_TRUE(bytes.contains("VIN00000000000002"));
    writeFile(middle, bytes.replace("VIN00000000000002", "VIN00000000000009"));
    const CliRun broken = cli.run({QStringLiteral("journal"), QStringLiteral("--verify")});
    EXPECT_EQ(broken.exitCode, 7) << qPrintable(broken.err);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("Журнал «%1», строка 2: цепочка прервана").arg(files[1])))
        << qPrintable(broken.err);
    const CliRun json =
        cli.run({QStringLiteral("journal"), QStringLiteral("--verify"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 7);
    const QJsonObject at = json.json()[QStringLiteral("first_break")].toObject();
    EXPECT_EQ(at[QStringLiteral("file")].toString(), files[1]);
    EXPECT_EQ(at[QStringLiteral("line")].toInt(), 2);
    EXPECT_FALSE(json.json()[QStringLiteral("whole")].toBool());

    // The whole journal or nothing: a filter does not go with it.
    EXPECT_EQ(cli.run({QStringLiteral("journal"), QStringLiteral("--verify"), QStringLiteral("--vin"),
                       QStringLiteral("VIN00000000000001")})
                  .exitCode,
              1);
}

// A folder or a FIFO named journal.csv is refused with the reason, as the window's journal refuses it,
// and exit 5 (no records and exit 0 before: a journal nobody could read looked empty). The FIFO is not
// opened, so nothing waits on it.
TEST(CliJournal, AJournalThatIsAFolderOrAFifoIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        QString reason;
    };
    const Case cases[] = {
        {"a folder", [](const QString& path) { return QDir().mkdir(path); },
         QStringLiteral("на месте файла журнала находится папка")},
        {"a FIFO",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
         QStringLiteral("на месте файла журнала находится не обычный файл, а канал или устройство")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliFolder cli;
        const QString path = cli.folder() + QStringLiteral("/journal.csv");
        ASSERT_TRUE(c.make(path));
        const CliRun run = cli.run({QStringLiteral("journal")}, 60000);
        EXPECT_EQ(run.exitCode, 5) << qPrintable(run.out);
        EXPECT_TRUE(run.err.contains(c.reason)) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(path)) << qPrintable(run.err);
        EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    }
}

// ---- what the commands write ----

// A device node (made for the test, with /dev/full's numbers), a FIFO or a folder as --out is refused
// with the reason, exit 5, and left exactly as it was with nothing created beside it (run as root,
// "sticker --out /dev/full" replaced the system's /dev/full with a BMP; a FIFO was replaced by a file).
// The certificate's office is not even started for it.
TEST(CliOutput, AnOutThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    struct Target {
        const char* what;
        std::function<bool(const QString&)> make; // false: cannot be made here
        QString reason;
    };
    const Target targets[] = {
        {"a device node",
         [](const QString& path) {
             return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         QStringLiteral("это устройство")},
        {"a FIFO",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0; },
         QStringLiteral("это канал (FIFO)")},
        {"a folder",
         [](const QString& path) {
             if (!QDir().mkdir(path))
                 return false;
             QFile inside(path + QStringLiteral("/inside"));
             return inside.open(QIODevice::WriteOnly) && inside.write("kept") == 4;
         },
         QStringLiteral("это папка")},
    };
    for (const char* command : {"sticker", "certificate"}) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(command) + " --out " + t.what);
            CliFolder cli;
            const QString job = cli.job(sampleJob());
            const QString folder = cli.file(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkdir(folder));
            const QString out = folder + QStringLiteral("/target.pdf");
            if (!t.make(out)) {
                std::cout << "[  SKIPPED ] " << t.what << " cannot be made here: " << std::strerror(errno)
                          << "\n";
                continue;
            }
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(out).constData(), &before), 0);
            const QStringList entries =
                QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

            const CliRun run =
                cli.run({QString::fromLatin1(command), job, QStringLiteral("--out"), out}, 60000);
            EXPECT_EQ(run.exitCode, 5) << qPrintable(run.err);
            EXPECT_TRUE(run.err.contains(t.reason)) << qPrintable(run.err);
            EXPECT_TRUE(run.err.contains(out)) << qPrintable(run.err);

            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(out).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(
                QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                entries);
            if (S_ISDIR(before.st_mode)) {
                EXPECT_EQ(readFile(out + QStringLiteral("/inside")), QByteArray("kept"));
            }
            if (std::string(command) == "certificate") {
                EXPECT_TRUE(QDir(cli.tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                    << "no office profile: the office was not started";
            }
        }
    }
}

} // namespace
} // namespace kalibr::test
