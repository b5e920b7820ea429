// The workshop's day through the window against the simulated tachograph: the workshop's details
// kept across a restart, every accepted job kept in jobs/ and opened back, a name taken twice in one
// second, a jobs/ that cannot be written, and what the technician does while a write runs.
#include "app/widgets.h"
#include "job/keptjobs.h"
#include "job/workshop.h"
#include "journal/journalreader.h"
#include "platform/programfolder.h"
#include "settings/settings_file.h"
#include "support/lockholder.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

constexpr int kCom = 4;
const QString kAccepted = QStringLiteral("Данные успешно записаны");
const QString kFailed = QStringLiteral("Произошла ошибка, повторите попытку.");

// A program folder of its own, the configuration folder (with its ports) fresh, the clock fixed.
class WorkshopDay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousFolder_ = platform::programFolderOverride();
        platform::setProgramFolderOverride(folder.path());
    }
    void TearDown() override { platform::setProgramFolderOverride(previousFolder_); }

    QStringList keptJobs() const {
        return QDir(job::jobsFolder(folder.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QByteArray keptBytes(const QString& name) const {
        QFile file(QDir(job::jobsFolder(folder.path())).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void fillWorkshop(app::TForm1& form) {
        form.sEdit_master_N->setText(QStringLiteral("РФ0042"));
        form.sEdit1->setText(QStringLiteral("РФ42"));
        form.Edit_company->setText(QStringLiteral("ООО «Тахосервис»"));
        form.Edit_adress1->setText(QStringLiteral("г. Тверь"));
        form.Edit_adress2->setText(QStringLiteral("ул. Складская, 4"));
        form.Edit_adress3->setText(QStringLiteral("170000"));
        form.Edit_phone->setText(QStringLiteral("+7 4822 00-00-00"));
    }

    QTemporaryDir folder;
    PortsFolder ports; // also the configuration folder: XDG_CONFIG_HOME for the test
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5))};

private:
    QString previousFolder_;
};

QStringList stateOf(const app::TForm1& form) {
    QStringList state = form.currentJob().values();
    state << form.sEdit1->text() << form.sEdit_skzi_fbu_num->text();
    return state;
}

} // namespace

TEST_F(WorkshopDay, DetailsComeBackAfterARestartAndNothingElseDoes) {
    {
        // A first start: nothing kept, the window exactly as it always starts.
        FormFixture fresh;
        const QStringList before = stateOf(*fresh.form);
        fresh.form->restoreWorkshopDetails();
        EXPECT_EQ(stateOf(*fresh.form), before);
        EXPECT_TRUE(fresh.messages.shown.empty());
    }
    job::WorkshopDetails typed;
    {
        FormFixture first;
        FileDialogAnswers dialogs;
        fillWorkshop(*first.form);
        first.form->sEdit_VIN->setText(QStringLiteral("XTA210990Y1234567"));
        typed = job::workshopDetails(first.form->currentJob());
        // Kept by the save, not only at the end: a program that is killed has them already.
        dialogs.answers.push_back(folder.filePath(QStringLiteral("job.txt")));
        first.form->Save_File_Button->click();
        ASSERT_TRUE(QFile::exists(job::workshopDetailsPath(platform::configFolder())));
    }
    FormFixture second;
    second.form->restoreWorkshopDetails();
    EXPECT_EQ(job::workshopDetails(second.form->currentJob()), typed);
    EXPECT_EQ(second.form->sEdit_VIN->text(), QString()) << "only the workshop is remembered";
    EXPECT_TRUE(second.messages.shown.empty());
}

TEST_F(WorkshopDay, AnAcceptedWriteKeepsTheJobARefusedOneDoesNot) {
    TachographSim sim(ports, kCom);
    FormFixture f;
    fillCalibrationTab(*f.form);
    fillWorkshop(*f.form);
    f.form->Edit_vlad->setText(QStringLiteral("Иванов И. И."));
    f.form->SelectedPortIndex = kCom - 1;

    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    ASSERT_EQ(f.messages.texts(), QStringList{kAccepted});
    ASSERT_EQ(keptJobs(), QStringList{QStringLiteral("2026-12-15_09-30-05_А123ВС77.txt")});
    EXPECT_EQ(keptBytes(keptJobs()[0]), settings::encode(f.form->currentJob().values()))
        << "the job as the save would write it";
    // The workshop's details are kept by every write.
    EXPECT_TRUE(QFile::exists(job::workshopDetailsPath(platform::configFolder())));

    // The same second again, then a GSM write: new names, nothing replaced.
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    f.form->Edit_IP->setText(QStringLiteral("10.0.0.7"));
    f.form->Edit_port->setText(QStringLiteral("7755"));
    f.form->Edit_int_send->setText(QStringLiteral("40"));
    f.form->Edit_int_save->setText(QStringLiteral("5"));
    f.form->Write_GSM_Button->click();
    waitForOperation(*f.form);
    EXPECT_EQ(keptJobs(), (QStringList{QStringLiteral("2026-12-15_09-30-05_А123ВС77-2.txt"),
                                       QStringLiteral("2026-12-15_09-30-05_А123ВС77-3.txt"),
                                       QStringLiteral("2026-12-15_09-30-05_А123ВС77.txt")}));

    // A tachograph that refuses: the result, and no job kept.
    sim.stop();
    TachographSim refusing(ports, kCom, {"--mode", "refuse"});
    f.messages.clear();
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    EXPECT_EQ(f.messages.texts(), QStringList{kFailed});
    EXPECT_EQ(keptJobs().size(), 3u);

    // The vehicle returns: "Открыть" starts among the kept jobs, and the job comes back whole.
    FormFixture later;
    FileDialogAnswers dialogs;
    dialogs.answers.push_back(QDir(job::jobsFolder(folder.path())).filePath(keptJobs()[2]));
    later.form->Open_File_Button->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].folder, job::jobsFolder(folder.path()));
    EXPECT_TRUE(later.messages.shown.empty()) << later.messages.texts().join(u'\n').toStdString();
    job::Job written = f.form->currentJob();
    job::setGsmFields(written, job::gsmFields(later.form->currentJob())); // kept before the GSM was typed
    EXPECT_EQ(later.form->currentJob().values(), written.values());
    EXPECT_EQ(later.form->Edit_vlad->text(), QStringLiteral("Иванов И. И."));
}

TEST_F(WorkshopDay, AJobThatCannotBeKeptWarnsAfterTheResult) {
    TachographSim sim(ports, kCom);
    // Something that is no folder where jobs/ belongs.
    QFile blocker(job::jobsFolder(folder.path()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FormFixture f;
    fillCalibrationTab(*f.form);
    f.form->SelectedPortIndex = kCom - 1;
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    ASSERT_EQ(f.messages.shown.size(), 2u) << f.messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(f.messages.shown[0].text, kAccepted);
    EXPECT_TRUE(f.messages.shown[1].text.startsWith(QStringLiteral("Задание не сохранено в папке заданий: ")))
        << f.messages.shown[1].text.toStdString();
    EXPECT_EQ(f.messages.shown[1].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(sim.requests(QStringLiteral("write")).size(), 1u);
}

namespace {

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeJson(const QString& path, const QJsonObject& object) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

} // namespace

// workshop.json is read as strictly as a settings file: a value that cannot be taken (a control
// character, a line break, a wrong type, too long) is refused at start with a message naming it, the
// others are taken, and the file keeps the refused value at the end instead of a blank. Before, a control
// character was taken without a word (and sent to the tachograph), and one wrong type refused the whole
// file and blanked all seven details at the program's end.
TEST_F(WorkshopDay, EachDetailThatCannotBeTakenIsRefusedNamingItTheOthersAreTakenAndNothingIsBlanked) {
    const QJsonObject sound{
        {QStringLiteral("workshop_number"), QStringLiteral("РФ0042")},
        {QStringLiteral("stamp"), QStringLiteral("РФ42")},
        {QStringLiteral("company"), QStringLiteral("ООО «Тахосервис»")},
        {QStringLiteral("address1"), QStringLiteral("г. Тверь")},
        {QStringLiteral("address2"), QStringLiteral("ул. Складская, 4")},
        {QStringLiteral("address3"), QStringLiteral("170000")},
        {QStringLiteral("phone"), QStringLiteral("+7 4822 00-00-00")},
    };
    const struct {
        const char* key;
        QJsonValue value;
        const char* said; // the reason the message gives
    } cases[] = {
        {"workshop_number", QStringLiteral("RU") + QChar(u'\0') + QStringLiteral("\x01\x07Z"),
         "управляющий символ (код 0x00)"},
        {"workshop_number", QStringLiteral("РФ0000000000000042"), "длиннее 17 символов"},
        {"stamp", QStringLiteral("РФ\t42"), "управляющий символ (код 0x09)"},
        {"company", QStringLiteral("ООО\nТахосервис"), "управляющий символ (код 0x0A)"},
        {"address1", 42, "не текст"},
        {"address2", true, "не текст"},
        {"address3", QJsonArray{QStringLiteral("170000")}, "не текст"},
        {"address3", QString(40000, u'x'), "длиннее 32767 символов"},
        {"phone", QStringLiteral("\x1B[31m+7"), "управляющий символ (код 0x1B)"},
        {"phone", QStringLiteral("+7 4822") + QChar(0x85), "управляющий символ (код 0x85)"},
    };
    const QString path = job::workshopDetailsPath(platform::configFolder());
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(c.key + std::string(": ") + c.said);
        QJsonObject stored = sound;
        stored.insert(key, c.value);
        writeJson(path, stored);
        {
            FormFixture f;
            f.form->restoreWorkshopDetails();
            ASSERT_EQ(f.messages.shown.size(), 1u);
            const QString text = f.messages.shown[0].text;
            EXPECT_TRUE(text.contains(QStringLiteral("«%1»").arg(key))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
            EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Warning);
            // Every other detail is taken, the refused one stays as the window starts: empty.
            const job::WorkshopDetails shown = job::workshopDetails(f.form->currentJob());
            QJsonObject expected = sound;
            expected.insert(key, QString());
            const QJsonObject got{{QStringLiteral("workshop_number"), shown.workshopNumber},
                                  {QStringLiteral("stamp"), shown.stamp},
                                  {QStringLiteral("company"), shown.company},
                                  {QStringLiteral("address1"), shown.address1},
                                  {QStringLiteral("address2"), shown.address2},
                                  {QStringLiteral("address3"), shown.address3},
                                  {QStringLiteral("phone"), shown.phone}};
            EXPECT_EQ(got, expected);
            // The program's end keeps the details: the refused value is not blanked.
            f.form->keepWorkshopDetails(false);
        }
        EXPECT_EQ(readJson(path), stored);
    }

    // A value typed in the refused detail's place replaces it.
    writeJson(path, QJsonObject{{QStringLiteral("company"), 7}});
    {
        FormFixture f;
        f.form->restoreWorkshopDetails();
        f.form->Edit_company->setText(QStringLiteral("ООО «Новое имя»"));
        f.form->keepWorkshopDetails(false);
        EXPECT_EQ(readJson(path)[QStringLiteral("company")].toString(), QStringLiteral("ООО «Новое имя»"));
    }

    // A file that is no JSON object at all is said so, and not overwritten with blanks at the end.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{\"company\": \"ООО");
    damaged.close();
    FormFixture f;
    f.form->restoreWorkshopDetails();
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("файл повреждён")));
    f.form->keepWorkshopDetails(false);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("{\"company\": \"ООО"));
}

// Whatever filled a field (a file opened, a paste, the program), a control character in a text bound for
// the tachograph, the journal or the kept job stops the write before the port is opened, naming the field.
TEST_F(WorkshopDay, AControlCharacterInAnyFieldTheWriteKeepsStopsItNamingTheField) {
    TachographSim sim(ports, kCom);
    const struct {
        const char* what;
        QLineEdit* app::TForm1::*edit;
        QString value;
        QString name;
        bool gsm;
    } cases[] = {
        {"a TAB in the VIN", &app::TForm1::sEdit_VIN, QStringLiteral("XTA21099\t0Y12345"),
         QStringLiteral("Идентификационный номер (VIN)"), false},
        {"a NUL in the workshop number", &app::TForm1::sEdit_master_N,
         QStringLiteral("RU") + QChar(u'\0') + QStringLiteral("Z"), QStringLiteral("Номер мастерской"),
         false},
        {"a line break in the company's name", &app::TForm1::Edit_company, QStringLiteral("ООО\r\nТахо"),
         QStringLiteral("Назание мастерской"), false},
        {"an ESC in the owner", &app::TForm1::Edit_vlad, QStringLiteral("Иванов\x1B"),
         QStringLiteral("Владелец"), true},
        {"a BEL in the connection string", &app::TForm1::Edit_operator, QStringLiteral("\"internet\a\""),
         QStringLiteral("Строка подключения"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        fillCalibrationTab(*f.form);
        f.form->Edit_IP->setText(QStringLiteral("10.0.0.7"));
        f.form->Edit_port->setText(QStringLiteral("7755"));
        f.form->Edit_int_send->setText(QStringLiteral("40"));
        f.form->Edit_int_save->setText(QStringLiteral("5"));
        f.form->SelectedPortIndex = kCom - 1;
        ((*f.form).*c.edit)->setText(c.value);
        ASSERT_EQ(((*f.form).*c.edit)->text(), c.value);
        (c.gsm ? f.form->Write_GSM_Button : f.form->Write_Kalibr_Button)->click();
        f.waitForOperation();
        ASSERT_EQ(f.messages.shown.size(), 1u) << f.messages.texts().join(u'\n').toStdString();
        EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("«%1»").arg(c.name)))
            << f.messages.shown[0].text.toStdString();
        EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("управляющий символ")))
            << f.messages.shown[0].text.toStdString();
    }
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(keptJobs().isEmpty());
}

// While a slow write waits for the tachograph's reply and then for a journal another copy of the program
// holds, the technician types into the VRN and opens another job. The window stays responsive, but the
// controls of the job are read-only and "Открыть" unavailable: the journal's row and the kept job are
// the job the write sent, and the window still shows it afterwards.
TEST_F(WorkshopDay, WhatIsTypedOrOpenedDuringAWriteChangesNeitherTheWriteNorItsKeptJob) {
    TachographSim sim(ports, kCom, {"--mode", "late", "--late-ms", "100"});
    FormFixture f;
    fillCalibrationTab(*f.form);
    fillWorkshop(*f.form);
    f.form->SelectedPortIndex = kCom - 1;
    const job::Job sent = f.form->currentJob();
    job::Job other = sent;
    other[job::Vrn] = QStringLiteral("В777ВВ99");
    const QString otherFile = folder.filePath(QStringLiteral("other.txt"));
    {
        QFile file(otherFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings::encode(other.values()));
    }
    FileDialogAnswers dialogs;
    dialogs.answers.push_back(otherFile);
    LockHolder holder(folder.filePath(QStringLiteral("journal.csv")), std::chrono::milliseconds(1500));
    ASSERT_TRUE(holder.locked());

    // Once the tachograph has the request, while the write waits on the worker thread.
    bool meddled = false, readOnlyDuring = false, tabsLockedDuring = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (meddled || sim.requests(QStringLiteral("write")).empty())
            return;
        meddled = true;
        readOnlyDuring = f.form->sEdit_VRN->isReadOnly();
        tabsLockedDuring = !f.form->sPageControl1->tabBar()->isEnabled();
        f.form->sEdit_VRN->setFocus();
        QTest::keyClicks(f.form->sEdit_VRN, QStringLiteral("X9"));
        QTest::mouseClick(f.form->Open_File_Button, Qt::LeftButton);
    });
    watch.start();
    f.form->Write_Kalibr_Button->click();
    waitForOperation(*f.form);
    watch.stop();

    ASSERT_TRUE(meddled) << "the write ended before the technician could type";
    EXPECT_TRUE(readOnlyDuring);
    EXPECT_TRUE(tabsLockedDuring);
    EXPECT_TRUE(dialogs.requests.empty()) << "\"Открыть\" was available during the write";
    EXPECT_EQ(f.messages.texts(), QStringList{kAccepted});
    EXPECT_EQ(f.form->currentJob().values(), sent.values());
    EXPECT_FALSE(f.form->sEdit_VRN->isReadOnly());

    ASSERT_EQ(keptJobs(), QStringList{QStringLiteral("2026-12-15_09-30-05_А123ВС77.txt")});
    EXPECT_EQ(keptBytes(keptJobs()[0]), settings::encode(sent.values()));
    const auto rows = journal::readJournal(folder.path());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().value(QStringLiteral("Госномер")), QStringLiteral("А123ВС77"));
    const auto writes = sim.requests(QStringLiteral("write"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].payload().mid(114, 8), QByteArray("\xC0"
                                                          "123"
                                                          "\xC2\xD1"
                                                          "77")); // А123ВС77 in Windows-1251
}
