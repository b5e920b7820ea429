// "Для проверки…" in the history window: the dialog pressed through as the technician does, the folder
// made by the real orlix-kalibr in a process of its own (as the window runs it) and read as an inspector
// reads it; and a making stopped with "Отмена", after which the dialog serves again.
#include "app/history/auditdialog.h"
#include "app/history/historywindow.h"
#include "cli/clisupport.h"
#include "device/frames.h"
#include "device/gsm_block.h"
#include "job/job.h"
#include "journal/record.h"
#include "operations/background.h"
#include "operations/records.h"
#include "records/setting.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kalibr::test {
namespace {

// A limit for a hang on a loaded machine, far above what the work takes.
constexpr int kWaitMs = 240 * 1000;

QDateTime at(int month, int day, int hour, int minute) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

class AuditWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProgramFolderOverride(cli_.folder());
        // The command's temporary files and its office's profile in folders of the test's own.
        for (const char* name : {"TMPDIR", "XDG_CACHE_HOME"})
            saved_.emplace_back(name, qgetenv(name));
        qputenv("TMPDIR", QFile::encodeName(cli_.tmp()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cli_.cache()));
    }
    void TearDown() override {
        fx_.reset();
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        platform::setProgramFolderOverride({});
    }

    // A write at the moment given, as the write operations end one: its record and, when the
    // tachograph took it, its kept job.
    void write(const QDateTime& when, journal::Operation operation, const QString& vrn, bool taken) {
        const FixedClock clock(when);
        const job::Job job = job::openedJob(jobWith({{job::Vrn, vrn}}));
        const QString result =
            taken ? device::writeAcceptedText() : QStringLiteral("Произошла ошибка, повторите попытку.");
        const journal::DeviceContext device{QStringLiteral("COM 6"), QStringLiteral("/dev/ttyACM0"),
                                            QStringLiteral("13000042"), QString()};
        journal::Record record;
        if (operation == journal::Operation::GsmWrite) {
            journal::GsmValues gsm;
            gsm.ip = job[job::ServerAddress];
            gsm.port = job[job::ServerPort];
            gsm.connectionString = job[job::ConnectionString];
            record = journal::gsmWriteRecord(device, gsm, result);
        } else {
            journal::CalibrationValues values;
            values.vin = job[job::Vin];
            values.vrn = job[job::Vrn];
            record = journal::calibrationWriteRecord(device, values, result);
        }
        operations::Outcome outcome;
        operations::keepWrite(outcome, record, taken ? &job : nullptr, operations::lineNumberName, {});
        ASSERT_TRUE(outcome.everythingKept()) << outcome.texts().join(u'\n').toStdString();
    }

    void search(const QDateTime& when) {
        const FixedClock clock(when);
        ASSERT_TRUE(journal::appendRecord(cli_.folder(),
                                          journal::searchRecord({QStringLiteral("COM 6"), {}, {}, {}},
                                                                QStringLiteral("COM 6"),
                                                                QStringLiteral("Устройство обнаружено"))));
    }

    // "Журнал" on the top panel, then "Для проверки…": the dialog, with the test's own orlix-kalibr.
    app::AuditDialog* openAuditDialog() {
        if (!fx_)
            fx_ = std::make_unique<FormFixture>();
        fx_->form->Journal_Button->click();
        app::HistoryWindow* history = fx_->form->historyWindow;
        EXPECT_NE(history, nullptr);
        if (!history)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([history] { return !history->busy(); }, kWaitMs));
        EXPECT_EQ(history->auditButton->accessibleName(), QStringLiteral("Для проверки…"));
        history->auditButton->click();
        auto* dialog = history->findChild<app::AuditDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(dialog->isVisible());
        dialog->program = cli_.folder() + QStringLiteral("/orlix-kalibr");
        return dialog;
    }

    static void setPeriod(app::AuditDialog& dialog, const QDate& from, const QDate& to) {
        dialog.fromDate->setDate(from);
        dialog.toDate->setDate(to);
    }

    // The dialog's controls as they are between two makings.
    static void expectReady(const app::AuditDialog& dialog) {
        EXPECT_FALSE(dialog.working());
        for (const QWidget* input : std::initializer_list<const QWidget*>{
                 dialog.fromDate, dialog.toDate, dialog.folderEdit, dialog.browseButton, dialog.createButton,
                 dialog.cancelButton}) {
            SCOPED_TRACE(input->objectName().toStdString());
            EXPECT_TRUE(input->isEnabled());
        }
        EXPECT_EQ(dialog.progressBar->value(), 0);
        EXPECT_TRUE(dialog.progressLabel->text().isEmpty()) << dialog.progressLabel->text().toStdString();
    }

    std::vector<std::pair<const char*, QByteArray>> saved_;
    PortsFolder ports_; // the user's configuration folder of the test's own
    CliFolder cli_;
    FileDialogAnswers dialogs_;
    FolderOpenRecorder opened_;
    std::unique_ptr<FormFixture> fx_;
};

TEST_F(AuditWindow, PressedThroughToASealedFolderThatIsShownAndOpened) {
    // The period's records need no office: a search, a GSM write the tachograph took (its job kept, its
    // login masked in the folder) and a calibration it refused; one record on each side stays out.
    search(at(2, 28, 23, 59));
    search(at(3, 2, 9, 0));
    write(at(3, 2, 9, 5), journal::Operation::GsmWrite, QStringLiteral("Е789КХ50"), true);
    write(at(3, 3, 10, 0), journal::Operation::CalibrationWrite, QStringLiteral("В456ОР99"), false);
    search(at(4, 1, 0, 0));

    app::AuditDialog* dialog = openAuditDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Для проверки"));
    // Every control has its accessible name (its label's text) and its name for the tests; without a
    // shared database there is no "Все станции".
    for (QWidget* control : dialog->findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(dialog) ||
            control->parentWidget() != dialog)
            continue;
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_FALSE(control->accessibleName().isEmpty());
        EXPECT_FALSE(control->objectName().isEmpty());
    }
    EXPECT_EQ(dialog->fromDate->accessibleName(), QStringLiteral("С"));
    EXPECT_EQ(dialog->toDate->accessibleName(), QStringLiteral("По"));
    EXPECT_FALSE(dialog->allStationsBox->isVisibleTo(dialog));
    expectReady(*dialog);

    // "Обзор…" chooses where the folder is made; the folder is named after the period.
    setPeriod(*dialog, QDate(2026, 3, 1), QDate(2026, 3, 31));
    const QString stick = cli_.file(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(stick));
    writeFile(stick + QStringLiteral("/notes.txt"), "the stick's own");
    dialogs_.answers.push_back(stick);
    dialog->browseButton->click();
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].mode, platform::FileDialogRequest::Mode::Folder);
    const QString out = stick + QStringLiteral("/Проверка_2026-03-01_2026-03-31");
    EXPECT_EQ(QDir::fromNativeSeparators(dialog->folderEdit->text()), out);

    QSignalSpy ended(dialog, &app::AuditDialog::ended);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    dialog->createButton->click();
    EXPECT_TRUE(dialog->working());
    EXPECT_FALSE(dialog->createButton->isEnabled());
    ASSERT_TRUE(ended.wait(kWaitMs));
    EXPECT_EQ(accepted.count(), 1);

    // The outcome in a box: the folder, what it holds, the chain; then the folder in the file manager.
    const QStringList said = fx_->messages.texts();
    ASSERT_FALSE(said.isEmpty());
    const QString result = said.back();
    EXPECT_TRUE(result.contains(QStringLiteral("Папка для проверки готова: ") + out)) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("Записей за период: 3; заданий: 1; заключений: 0.")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("Цепочка журнала этой станции цела.")))
        << result.toStdString();
    EXPECT_EQ(opened_.opened, std::vector<QString>{out});

    // The folder as the inspector reads it: sealed, the check passing, the three records of the period.
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/summary.txt")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/CANCELLED.txt")));
    QProcess check;
    check.setWorkingDirectory(out);
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    ASSERT_TRUE(check.waitForFinished(kWaitMs));
    const QString checked = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitCode(), 0) << checked.toStdString();
    EXPECT_EQ(checked.count(QStringLiteral(": OK")), 3) << checked.toStdString(); // csv, job, summary
    const QByteArray csv = readFile(out + QStringLiteral("/records.csv"));
    EXPECT_EQ(csv.count("\r\n"), 4);
    EXPECT_TRUE(csv.contains("Е789КХ50"));
    EXPECT_TRUE(csv.contains("В456ОР99"));
}

TEST_F(AuditWindow, CancelStopsTheMakingAndTheDialogServesAgain) {
    // A calibration the tachograph took: its certificate needs an office, which the command starts
    // after its kept job; the stop comes once the command has told its first file, long before it
    // could have sealed the folder.
    write(at(3, 5, 10, 0), journal::Operation::CalibrationWrite, QStringLiteral("А123ВС77"), true);
    search(at(3, 20, 9, 0));
    // A database behind a socket folder where no server listens: named, never reached over a network.
    const QString socketFolder = cli_.file(QStringLiteral("no-server"));
    ASSERT_TRUE(QDir().mkpath(socketFolder));
    ASSERT_TRUE(records::setDatabaseSetting(QStringLiteral("host=%1 dbname=kalibr").arg(socketFolder)));

    app::AuditDialog* dialog = openAuditDialog();
    ASSERT_NE(dialog, nullptr);
    // With a shared database named, the technician may ask for every station's records.
    EXPECT_TRUE(dialog->allStationsBox->isVisibleTo(dialog));
    EXPECT_EQ(dialog->allStationsBox->accessibleName(), QStringLiteral("Все станции"));
    EXPECT_FALSE(dialog->allStationsBox->isChecked());

    setPeriod(*dialog, QDate(2026, 3, 1), QDate(2026, 3, 31));
    const QString out = cli_.file(QStringLiteral("cancelled"));
    dialog->folderEdit->setText(out);
    QSignalSpy ended(dialog, &app::AuditDialog::ended);
    dialog->createButton->click();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->progressBar->maximum() == 2; }, kWaitMs))
        << dialog->progressLabel->text().toStdString();
    EXPECT_TRUE(dialog->progressLabel->text().startsWith(QStringLiteral("Задание: ")))
        << dialog->progressLabel->text().toStdString();
    fx_->messages.clear();
    dialog->cancelButton->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->cancelButton->isEnabled());
    EXPECT_EQ(dialog->progressLabel->text(), QStringLiteral("Остановка…"));
    ASSERT_TRUE(ended.wait(kWaitMs));

    // Stopped: said, nothing sealed, no folder opened, and the dialog as it was.
    const QString said = fx_->messages.texts().join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("отменена"))) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SHA256SUMS")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/summary.txt")));
    // The command had begun its files: the folder says it is not whole.
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/CANCELLED.txt")));
    EXPECT_TRUE(opened_.opened.empty());
    EXPECT_TRUE(dialog->isVisible());
    expectReady(*dialog);

    // Served again: a period without the calibration, into a new folder, made whole.
    fx_->messages.clear();
    setPeriod(*dialog, QDate(2026, 3, 10), QDate(2026, 3, 31));
    const QString again = cli_.file(QStringLiteral("again"));
    dialog->folderEdit->setText(again);
    dialog->createButton->click();
    ASSERT_TRUE(ended.wait(kWaitMs));
    EXPECT_TRUE(fx_->messages.texts().join(u'\n').contains(QStringLiteral("Папка для проверки готова")))
        << fx_->messages.texts().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(again + QStringLiteral("/SHA256SUMS")));
    EXPECT_EQ(opened_.opened, std::vector<QString>{again});
}

// The history window closed while its folder is being made: it goes at once, and the command, stopped by
// the dialog's going, leaves a folder that says it is not whole.
TEST_F(AuditWindow, ClosingTheWindowStopsTheMakingWithoutWaitingForIt) {
    write(at(3, 5, 10, 0), journal::Operation::CalibrationWrite, QStringLiteral("А123ВС77"), true);
    app::AuditDialog* dialog = openAuditDialog();
    ASSERT_NE(dialog, nullptr);
    setPeriod(*dialog, QDate(2026, 3, 1), QDate(2026, 3, 31));
    const QString out = cli_.file(QStringLiteral("closed"));
    dialog->folderEdit->setText(out);
    dialog->createButton->click();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->progressBar->maximum() == 2; }, kWaitMs));
    QPointer<app::AuditDialog> watched(dialog);
    // Esc in the dialog stops rather than closes; the window's "Закрыть" takes the dialog with it.
    fx_->form->historyWindow->closeButton->click();
    EXPECT_TRUE(fx_->form->historyWindow.isNull() || !fx_->form->historyWindow->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&watched] { return watched.isNull(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return operations::backgroundWorkRunning() == 0; }, kWaitMs));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/CANCELLED.txt")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SHA256SUMS")));
    EXPECT_TRUE(opened_.opened.empty());
}

} // namespace
} // namespace kalibr::test
