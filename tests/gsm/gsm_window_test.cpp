// The GSM tab's own buttons and list: "По умолчанию" and the operator presets.
#include "device/gsm_presets.h"
#include "platform/programfolder.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// kMts is the connection string the shipped file gives the first entry of the list, and it is
// shared by several tests below.
const QString kMts = QStringLiteral("\"internet.mts.ru\",\"mts\",\"mts\"");

// The user's own pick in the list, one key press from a neighbouring entry: the way that raises
// the change event (the neighbour is selected from the program, which raises none).
void pickWithKeyboard(QComboBox* list, int index) {
    // The key click must reach the combo box, so the box needs focus first.
    list->setFocus();
    // The neighbour is one step away, so the arrow key lands on the wanted entry: for 3 it is set
    // to 2 and Down gives 3, and for 0 it is set to 1 and Up gives 0.
    if (index > 0) {
        list->setCurrentIndex(index - 1);
        QTest::keyClick(list, Qt::Key_Down);
    } else {
        list->setCurrentIndex(1);
        QTest::keyClick(list, Qt::Key_Up);
    }
}

// The five GSM edits are compared as one value, and the defaulted == compares every member, so a
// single check proves that nothing changed.
struct Fields {
    QString ip, port, op, send, save;
    friend bool operator==(const Fields&, const Fields&) = default;
};

// The values come in the order the Fields members are declared, and the expected braces in the
// tests rely on that order.
Fields fieldsOf(const TForm1& form) {
    return {form.Edit_IP->text(), form.Edit_port->text(), form.Edit_operator->text(),
            form.Edit_int_send->text(), form.Edit_int_save->text()};
}

// A program folder of the test's own, with or without a presets file.
class OwnProgramFolder {
public:
    // The form reads its presets from the program folder, so pointing the folder at the temporary
    // directory makes it read the test's file. The destructor puts the earlier override back for
    // the tests that follow.
    OwnProgramFolder() { platform::setProgramFolderOverride(dir_.path()); }
    ~OwnProgramFolder() { platform::setProgramFolderOverride(previousFolder_); }
    void write(const QByteArray& content) {
        QFile file(dir_.filePath(device::gsmPresetsFileName()));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    void copyShipped() {
        // ASSERT inside a void helper only returns from the helper; the caller carries on and then
        // fails on the text it expects.
        QFile shipped(QDir(QCoreApplication::applicationDirPath()).filePath(device::gsmPresetsFileName()));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        write(shipped.readAll());
    }

private:
    QTemporaryDir dir_;
    // Members are initialised before the constructor body runs, so this holds the override as it
    // was before the body replaces it.
    const QString previousFolder_ = platform::programFolderOverride(); // restored afterwards
};

} // namespace

TEST(GsmTab, DefaultButtonFillsTheFiveFieldsAndSelectsMtsWithoutItsPreset) {
    FormFixture f;
    f.switchToTab(1);
    // The edit is given other text first, so that the result shows the button wrote it.
    f.form->Edit_operator->setText(QStringLiteral("typed"));
    f.find<QPushButton>("Default_Button")->click();
    // The button fills the connection string with a trailing space, which a pick from the list
    // does not add.
    EXPECT_EQ(fieldsOf(*f.form), (Fields{QStringLiteral("198.51.100.100"), QStringLiteral("7755"),
                                         kMts + u' ', QStringLiteral("40"), QStringLiteral("5")}));
    // The button moves the list to index 0 without a change event, so the preset is not applied
    // again and the trailing space stays.
    EXPECT_EQ(f.form->sComboBox3->currentIndex(), 0);
    EXPECT_TRUE(f.form->Edit_operator->text().endsWith(QStringLiteral("\" ")));
    EXPECT_TRUE(f.messages.shown.empty()) << f.messages.texts().join(u'|').toStdString();
}

TEST(GsmTab, PickingAnOperatorPutsItsPresetWithoutTrailingSpace) {
    FormFixture f;
    f.switchToTab(1);
    const QString expected[] = {
        kMts,
        QStringLiteral("\"internet\",\"\",\"\""),
        QStringLiteral("\"internet.beeline.ru\",\"beeline\",\"beeline\""),
        QStringLiteral("\"internet.tele2.ru\",\"\",\"\""),
        QStringLiteral("\" \",\" \",\" \""),
    };
    // The loop goes from the last entry to the first. Each pass resets the edit to "typed", so
    // every index must write its own string.
    for (int index = 4; index >= 0; --index) {
        SCOPED_TRACE(index);
        f.form->Edit_operator->setText(QStringLiteral("typed"));
        pickWithKeyboard(f.form->sComboBox3, index);
        EXPECT_EQ(f.form->sComboBox3->currentIndex(), index);
        EXPECT_EQ(f.form->Edit_operator->text(), expected[index]);
    }
    EXPECT_TRUE(f.messages.shown.empty());
}

TEST(GsmTab, SelectingAnOperatorFromTheProgramLeavesTheConnectionString) {
    FormFixture f;
    f.form->Edit_operator->setText(QStringLiteral("typed"));
    // A change of selection made from the program raises no change event, so the typed text stays.
    f.form->sComboBox3->setCurrentIndex(2);
    EXPECT_EQ(f.form->Edit_operator->text(), QStringLiteral("typed"));
}

TEST(GsmTab, MissingOrBrokenPresetsFileGivesAClearMessageAndChangesNothing) {
    // The empty content stands for no file at all and the other for a truncated object; both must
    // behave the same way.
    for (const auto& content : {QByteArray(), QByteArray("{ broken")}) {
        SCOPED_TRACE(content.toStdString());
        // The folder is declared before the fixture so that it is destroyed after the form, which
        // keeps the override in place for the form's whole life.
        OwnProgramFolder folder;
        if (!content.isEmpty())
            folder.write(content);
        FormFixture f;
        f.form->Edit_operator->setText(QStringLiteral("typed"));
        const Fields before = fieldsOf(*f.form);

        // Both the button and the pick fail on the file, each with its own warning, which makes
        // two boxes while the fields keep their values.
        f.form->Default_Button->click();
        pickWithKeyboard(f.form->sComboBox3, 1);
        EXPECT_EQ(fieldsOf(*f.form), before);
        ASSERT_EQ(f.messages.shown.size(), 2u);
        for (const auto& box : f.messages.shown) {
            EXPECT_EQ(box.caption, QStringLiteral("Внимание!"));
            EXPECT_TRUE(box.text.contains(device::gsmPresetsFileName())) << box.text.toStdString();
        }

        // Put right while the program runs: the next use reads it.
        folder.copyShipped();
        f.messages.clear();
        pickWithKeyboard(f.form->sComboBox3, 1);
        EXPECT_EQ(f.form->Edit_operator->text(), QStringLiteral("\"internet\",\"\",\"\""));
        EXPECT_TRUE(f.messages.shown.empty());
    }
}

TEST(GsmTab, AnOperatorTheFileDoesNotListIsNamedInTheMessage) {
    OwnProgramFolder folder;
    folder.write(R"({"defaultServer": {"address": "203.0.113.7", "port": "9000"},
        "operators": [{"name": "МТС", "accessPoint": "a", "login": "b", "password": "c"}]})");
    FormFixture f;
    // Index 3 names an operator this file does not list, so the message names it and the
    // connection edit stays empty.
    pickWithKeyboard(f.form->sComboBox3, 3);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("ТЕЛЕ2")));
    EXPECT_TRUE(f.form->Edit_operator->text().isEmpty());
    // The button still works from this file, taking its server and its one operator and adding the
    // trailing space.
    f.form->Default_Button->click();
    EXPECT_EQ(f.form->Edit_IP->text(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(f.form->Edit_operator->text(), QStringLiteral("\"a\",\"b\",\"c\" "));
}
