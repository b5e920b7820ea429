// Takes a screenshot of the main window on each of its four tabs, and of the history window over a
// few records of a workshop's day, for the README. Run under a real X server (scripts/screenshots.sh
// starts Xvfb).
#include "app/application.h"
#include "app/history/historywindow.h"
#include "app/tform1.h"
#include "journal/journalfile.h"
#include "journal/record.h"
#include "journal/station.h"
#include "platform/brokenpipe.h"
#include "platform/clock.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace kalibr;

// A station's morning: searches, calibration writes (one refused) and a GSM write, in a program
// folder and a configuration of their own.
void writeSampleDay(const QString& folder) {
    struct Made {
        QTime at;
        journal::Operation operation;
        const char* vrn;
        const char* vin;
        const char* tachograph;
        const char* result;
    };
    const Made made[] = {
        {QTime(8, 41, 5), journal::Operation::Search, "", "", "13000042", "Устройство обнаружено"},
        {QTime(8, 44, 37), journal::Operation::CalibrationWrite, "А123ВС77", "XTA210990Y1234567", "13000042",
         "Данные успешно записаны"},
        {QTime(9, 12, 2), journal::Operation::Search, "", "", "13007731", "Устройство обнаружено"},
        {QTime(9, 15, 48), journal::Operation::CalibrationWrite, "Е777КХ99", "X9P23451K0001234", "13007731",
         "Произошла ошибка, повторите попытку."},
        {QTime(9, 17, 11), journal::Operation::CalibrationWrite, "Е777КХ99", "X9P23451K0001234", "13007731",
         "Данные успешно записаны"},
        {QTime(9, 20, 30), journal::Operation::GsmWrite, "", "", "13007731", "Данные успешно записаны"},
        {QTime(10, 2, 54), journal::Operation::CalibrationWrite, "О456РТ50", "XTC653500N2345678", "13010007",
         "Данные успешно записаны"},
    };
    const QDate day(2026, 12, 15);
    for (const Made& m : made) {
        platform::setNowFunction([&] { return QDateTime(day, m.at); });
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
            record = journal::calibrationWriteRecord(device, values, QString::fromUtf8(m.result));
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
    return 0;
}
