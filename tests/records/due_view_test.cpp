// "Сроки" in the history window, driven through the accessibility tree as a screen reader or a test
// robot drives it: the days' spin box, the search, "Открыть задание" and "Письмо владельцу" (a real
// LibreOffice makes the letter, read back with pdftotext), over journal rows and kept jobs written by
// the journal's and the jobs' own writers at chosen dates.
#include "app/history/historywindow.h"
#include "app/tform1.h"
#include "device/frames.h"
#include "job/keptjobs.h"
#include "journal/journalfile.h"
#include "journal/journalreader.h"
#include "journal/record.h"
#include "platform/programfolder.h"
#include "settings/settings_file.h"
#include "support/fixedclock.h"
#include "support/samplejob.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::test;

namespace {

constexpr int kWaitMs = 180 * 1000; // a hang on a loaded machine, never an expectation

// An accepted calibration write at a chosen moment, its job kept as a write keeps it.
void appendWrite(const QString& folder, const QDateTime& at, const QString& vin, const QString& vrn,
                 const QDate& due, const QString& owner) {
    QStringList values = sampleJob();
    values[settings::Vin] = vin;
    values[settings::Vrn] = vrn;
    values[settings::NextCalibration] = due.toString(QStringLiteral("dd.MM.yyyy"));
    values[settings::Owner] = owner;
    const FixedClock clock(at);
    journal::CalibrationValues v;
    v.vin = vin;
    v.vrn = vrn;
    v.nextCalibration = values[settings::NextCalibration];
    journal::Record record = journal::calibrationWriteRecord({}, v, device::writeAcceptedText());
    const auto kept =
        job::keepJob(folder, job::openedJob(values), record.time, [](int) { return QString(); });
    ASSERT_TRUE(kept) << qPrintable(kept.error());
    record.keptJob = QFileInfo(*kept).fileName();
    ASSERT_TRUE(journal::appendRecord(folder, record));
}

// The accessible object under `root` with the role and name, visible (the other tab's controls are
// there too, invisible).
QAccessibleInterface* findAccessible(QAccessibleInterface* root, QAccessible::Role role,
                                     const QString& name) {
    if (!root)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name && !root->state().invisible)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = findAccessible(root->child(i), role, name))
            return found;
    return nullptr;
}

// A button's press animates its click, which comes a moment later: run the events until then.
void press(QAccessibleInterface* control) {
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->actionInterface(), nullptr);
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(400);
}

QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

TEST(DueView, SpinBoxSearchOpenAndLetterThroughTheAccessibilityTree) {
    QTemporaryDir folder, out;
    const QString previous = platform::programFolderOverride();
    platform::setProgramFolderOverride(folder.path());
    platform::copyShippedFiles(folder.path());
    const QDate today = QDate::currentDate();
    const QDateTime before(today.addYears(-2), QTime(10, 0));
    appendWrite(folder.path(), before, QStringLiteral("XTA00000000000010"), QStringLiteral("А010АА69"),
                today.addDays(10), QStringLiteral("ООО Десять"));
    appendWrite(folder.path(), before.addSecs(60), QStringLiteral("XTA00000000000045"),
                QStringLiteral("В045ВВ69"), today.addDays(45), QStringLiteral("ИП Сорок Пять"));
    appendWrite(folder.path(), before.addSecs(120), QStringLiteral("XTA0000000000OVER"),
                QStringLiteral("С002СС69"), today.addDays(-2), QStringLiteral("ООО Просрочка"));

    FileDialogAnswers dialogs;
    MessageRecorder messages;
    QStringList opened;
    {
        app::HistoryWindow history(nullptr, [&opened](const QStringList& lines) { opened = lines; }, {});
        history.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.busy(); }, kWaitMs));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&history);
        ASSERT_NE(window, nullptr);

        // The tab "Сроки", beside the records.
        QAccessibleInterface* tab = findAccessible(window, QAccessible::PageTab, QStringLiteral("Сроки"));
        press(tab);
        ASSERT_EQ(history.views->currentWidget(), history.due);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.busy(); }, kWaitMs));
        QStringList vins;
        for (const auto& v : history.due->shown())
            vins << v.vin;
        EXPECT_EQ(vins,
                  (QStringList{QStringLiteral("XTA0000000000OVER"), QStringLiteral("XTA00000000000010")}));

        // The spin box, found by its label's name: 45 days takes in the third.
        QAccessibleInterface* spin =
            findAccessible(window, QAccessible::SpinBox, QStringLiteral("Срок в пределах, дней"));
        ASSERT_NE(spin, nullptr);
        ASSERT_NE(spin->valueInterface(), nullptr);
        EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), 30);
        spin->valueInterface()->setCurrentValue(45);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return history.due->shown().size() == 3 && !history.busy(); }, kWaitMs));

        // The search, typed anyhow, narrows the list; the records' search follows.
        QAccessibleInterface* search =
            findAccessible(window, QAccessible::EditableText, QStringLiteral("Поиск"));
        ASSERT_NE(search, nullptr);
        search->setText(QAccessible::Value, QStringLiteral("a010 aa"));
        ASSERT_EQ(history.due->shown().size(), 1u);
        EXPECT_EQ(history.due->shown()[0].owner, QStringLiteral("ООО Десять"));
        EXPECT_EQ(history.searchEdit->text(), QStringLiteral("a010 aa"));

        // "Открыть задание" puts the vehicle's latest kept job into the main window.
        history.due->vehiclesView->selectRow(0);
        ASSERT_TRUE(history.due->shown()[0].jobKept) << qPrintable(messages.texts().join(u'\n'));
        ASSERT_TRUE(history.due->openJobButton->isEnabled());
        press(findAccessible(window, QAccessible::Button, QStringLiteral("Открыть задание")));
        ASSERT_EQ(opened.size(), 51);
        EXPECT_EQ(opened[settings::Vin], QStringLiteral("XTA00000000000010"));
    }
    {
        // "Письмо владельцу": a folder asked for through the dialogs' seam, the letter made off the window's
        // thread, the window answering meanwhile.
        app::HistoryWindow history(nullptr, [](const QStringList&) {}, {});
        history.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
        history.views->setCurrentWidget(history.due);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.busy(); }, kWaitMs));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&history);
        dialogs.answers.push_back(out.path());
        press(findAccessible(window, QAccessible::Button, QStringLiteral("Письмо владельцу")));
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].mode, platform::FileDialogRequest::Mode::Folder);
        EXPECT_TRUE(history.due->progressBar->isVisible());
        EXPECT_FALSE(history.due->letterButton->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.busy(); }, kWaitMs));
        const QStringList letters = QDir(out.path()).entryList(QDir::Files);
        ASSERT_EQ(letters.size(), 2) << qPrintable(messages.texts().join(u'\n'));
        const QString text = pdfText(QDir(out.path()).filePath(QStringLiteral("ООО Десять.pdf")));
        EXPECT_TRUE(text.contains(QStringLiteral("А010АА69"))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("осталось 10 дн."))) << qPrintable(text);
        // Each letter is journalled, and the list, read again, says who was told.
        const auto records = journal::readJournal(folder.path());
        ASSERT_TRUE(records);
        int notices = 0;
        for (const auto& r : *records)
            notices += r.values.value(journal::OperationColumn) ==
                       journal::operationName(journal::Operation::OwnerNotice);
        EXPECT_EQ(notices, 2);
        for (const auto& v : history.due->shown())
            EXPECT_EQ(v.notifiedOn, today) << qPrintable(v.vin);
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_TRUE(messages.texts().join(u'\n').contains(QStringLiteral("ООО Десять.pdf")));
    }
    platform::setProgramFolderOverride(previous);
}
