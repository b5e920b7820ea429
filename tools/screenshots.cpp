// Takes a screenshot of the main window on each of its four tabs, and of the history window over a
// few records of a workshop's day and the vehicles due among them ("Сроки"), for the README. Run under a real
// X server (scripts/screenshots.sh starts Xvfb).
#include "app/application.h"
#include "app/history/historywindow.h"
#include "app/tform1.h"
#include "job/job.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "journal/station.h"
#include "platform/brokenpipe.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "settings/settings_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace kalibr;

// A station's morning: searches, calibration writes (one refused) and a GSM write, in a program
// folder and a configuration of their own.
void writeSampleDay(const QString& folder) {
    struct Made {
        QDate day;
        QTime at;
        journal::Operation operation;
        const char* vrn;
        const char* vin;
        const char* tachograph;
        const char* result;
        const char* next = "";  // the next calibration
        const char* owner = ""; // and the owner with the address, for a write the tachograph took
        const char* address = "";
    };
    const QDate day(2026, 12, 15);
    const QDate earlier = day.addYears(-2);
    const Made made[] = {
        // Two years ago: vehicles that come back now.
        {earlier.addDays(-5), QTime(11, 5, 0), journal::Operation::CalibrationWrite, "В321ОР99",
         "XTA212140K0456789", "13004410", "Данные успешно записаны", "10.12.2026", "ООО «Северный транзит»",
         "г. Тверь, ул. Луначарского, 20"},
        {earlier, QTime(14, 30, 0), journal::Operation::CalibrationWrite, "Т500ТТ69", "Y3M549700J0123456",
         "13004411", "Данные успешно записаны", "18.12.2026", "ООО «Северный транзит»",
         "г. Тверь, ул. Луначарского, 20"},
        {earlier.addDays(20), QTime(9, 40, 0), journal::Operation::CalibrationWrite, "М808ММ77",
         "WDB9634031L123456", "13004412", "Данные успешно записаны", "04.01.2027", "ИП Соколов А. В.",
         "г. Клин, ул. Мира, 3"},
        {earlier.addDays(20), QTime(10, 10, 0), journal::Operation::CalibrationWrite, "Н120ХА50",
         "XTC653500N2345678", "13010007", "Данные успешно записаны", "09.01.2027", "ООО «АвтоЛайн»",
         "г. Москва, Дмитровское ш., 100"},
        {day, QTime(8, 41, 5), journal::Operation::Search, "", "", "13000042", "Устройство обнаружено"},
        {day, QTime(8, 44, 37), journal::Operation::CalibrationWrite, "А123ВС77", "XTA210990Y1234567",
         "13000042", "Данные успешно записаны", "15.12.2029", "ИП Иванов", "г. Тверь"},
        {day, QTime(9, 12, 2), journal::Operation::Search, "", "", "13007731", "Устройство обнаружено"},
        {day, QTime(9, 15, 48), journal::Operation::CalibrationWrite, "Е777КХ99", "X9P23451K0001234",
         "13007731", "Произошла ошибка, повторите попытку."},
        {day, QTime(9, 17, 11), journal::Operation::CalibrationWrite, "Е777КХ99", "X9P23451K0001234",
         "13007731", "Данные успешно записаны", "12.01.2027", "ООО «АвтоЛайн»",
         "г. Москва, Дмитровское ш., 100"},
        {day, QTime(9, 20, 30), journal::Operation::GsmWrite, "", "", "13007731", "Данные успешно записаны"},
        // A vehicle that came back with new plates: shown with the old ones.
        {day, QTime(10, 2, 54), journal::Operation::CalibrationWrite, "О456РТ50", "XTC653500N2345678",
         "13010007", "Данные успешно записаны", "20.12.2026", "ООО «АвтоЛайн»",
         "г. Москва, Дмитровское ш., 100"},
    };
    for (const Made& m : made) {
        platform::setNowFunction([&] { return QDateTime(m.day, m.at); });
        journal::DeviceContext device{QStringLiteral("COM 5"), QStringLiteral("/dev/ttyACM0"),
                                      QString::fromUtf8(m.tachograph), QStringLiteral("NKM-799B-0001234")};
        journal::Record record;
        if (m.operation == journal::Operation::Search) {
            record = journal::searchRecord(device, device.port, QString::fromUtf8(m.result));
        } else if (m.operation == journal::Operation::GsmWrite) {
            record = journal::gsmWriteRecord(device, {}, QString::fromUtf8(m.result));
        } else {
            journal::CalibrationValues values;
            values.vin = QString::fromUtf8(m.vin);
            values.vrn = QString::fromUtf8(m.vrn);
            values.nextCalibration = QString::fromUtf8(m.next);
            record = journal::calibrationWriteRecord(device, values, QString::fromUtf8(m.result));
            if (*m.owner) {
                job::Job kept = job::startingJob(m.day);
                kept[job::Vin] = values.vin;
                kept[job::Vrn] = values.vrn;
                kept[job::NextCalibration] = values.nextCalibration;
                kept[job::Owner] = QString::fromUtf8(m.owner);
                kept[job::OwnerAddress] = QString::fromUtf8(m.address);
                if (const auto file = job::keepJob(folder, kept, record.time, [](int) { return QString(); }))
                    record.keptJob = QFileInfo(*file).fileName();
            }
        }
        journal::appendRecord(folder, record);
    }
    platform::setNowFunction({});
}

} // namespace

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outDir);
    kalibr::app::TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const char* names[] = {"tab-settings", "tab-gsm", "tab-sticker", "tab-certificate"};
    for (int tab = 0; tab < 4; ++tab) {
        form.sPageControl1->setCurrentIndex(tab);
        QTest::qWait(150);
        const QString path = QStringLiteral("%1/%2.png").arg(outDir, QString::fromLatin1(names[tab]));
        if (!form.grab().save(path))
            return 1;
    }

    // The history window over a sample day, with nothing of the user's own journal or settings.
    QTemporaryDir program, config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    kalibr::journal::nameStation(QStringLiteral("Пост 1"));
    writeSampleDay(program.path());
    kalibr::platform::setProgramFolderOverride(program.path());
    kalibr::app::HistoryWindow history(&form, [](const QStringList&) {}, {});
    history.show();
    if (!QTest::qWaitForWindowExposed(&history) || !QTest::qWaitFor([&] { return !history.busy(); }, 10000))
        return 1;
    QTest::keyClicks(history.searchEdit, QStringLiteral("e777kx"));
    QTest::qWait(600);
    if (!history.grab().save(QStringLiteral("%1/history.png").arg(outDir)))
        return 1;

    // "Сроки": the vehicles due within 30 days of the day after, the overdue first.
    history.searchEdit->clear();
    kalibr::platform::setNowFunction([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 0)); });
    history.views->setCurrentWidget(history.due);
    history.due->reload();
    QTest::qWait(100);
    if (!QTest::qWaitFor([&] { return !history.busy(); }, 10000))
        return 1;
    QTest::qWait(300);
    if (!history.grab().save(QStringLiteral("%1/due.png").arg(outDir)))
        return 1;
    kalibr::platform::setNowFunction({});
    return 0;
}
