// "Сохранить" and "Открыть" on the window: what lands on disk, what comes back into the
// controls, and what happens when the technician cancels, picks a wrong file or the disk refuses.
#include "app/widgets.h"
#include "core/textcodec.h"
#include "settings/settings_file.h"
#include "support/tachographsim.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// Caption expected on every box the window raises about opening or saving a job, whether a notice
// such as "Файл не найден" or a critical refusal; the refusal of a value the file cannot hold
// carries "Внимание!" instead, as the last row test checks.
const QString kTitle = QStringLiteral("Velmor_Orlix_Kalibr");

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty one compare alike here; tests that must tell them apart also look at entries().
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The ASSERTs here end only this helper, not the calling test, which goes on after a failed write;
// gtest fatal assertions return from the function they are in.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Builds the bytes a save is expected to produce: each value through core::toCp1251, then CR LF,
// with CR LF after the last line too, so 51 values give exactly 51 CR LF pairs.
QByteArray crlfLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += core::toCp1251(line) + "\r\n";
    return out;
}

// Every named edit's text and every named list's index: the whole state the technician could lose.
QMap<QString, QString> snapshot(const TForm1& form) {
    // Keyed by object name; QMap keeps the keys sorted, so two snapshots compare equal exactly
    // when they hold the same names with the same values.
    QMap<QString, QString> state;
    // Edits without a name and those named with the qt_ prefix are left out, so only the form's
    // own named controls count.
    for (const QLineEdit* edit : form.findChildren<QLineEdit*>()) {
        if (!edit->objectName().isEmpty() && !edit->objectName().startsWith(u"qt_"))
            state.insert(edit->objectName(), edit->text());
    }
    // The "/masked" suffix keeps the masked text under a key of its own, apart from any other
    // entry under the control's plain name.
    for (const TMaskEdit* edit : form.findChildren<TMaskEdit*>())
        state.insert(edit->objectName() + QStringLiteral("/masked"), edit->maskedText());
    // A list is compared by its current index as text; nothing selected shows as "-1", so a load
    // that clears a selection also changes the snapshot.
    for (const QComboBox* list : form.findChildren<QComboBox*>()) {
        if (!list->objectName().isEmpty())
            state.insert(list->objectName(), QString::number(list->currentIndex()));
    }
    return state;
}

// A job with a distinct value in every stored control, Cyrillic wherever text is free.
QStringList sampleJob() {
    // One value per line of the file, in the file's order; index 2 and 11 hold list indexes, 9 and
    // 10 item texts, 7 and 8 masked texts, as the value kinds lay them out.
    QStringList v;
    // The default text carries its own line number, so a line bound to the wrong control or loaded
    // in the wrong place differs from what is expected.
    for (int i = 0; i < settings::kLineCount; ++i)
        v << QStringLiteral("Поле %1 ёЁ№").arg(i);
    v[0] = QStringLiteral("XTA21099ЖЖ1234567");
    v[1] = QStringLiteral("А123ВС77");
    v[2] = QStringLiteral("9"); // BY
    v[3] = QStringLiteral("8000");
    v[4] = QStringLiteral("3150");
    v[5] = QStringLiteral("315/80 R22,5");
    v[6] = QStringLiteral("90");
    // Fills the seven places before the comma and the one after it, in the layout the initial
    // masked value "       , " has.
    v[7] = QStringLiteral("0123456,7");
    v[8] = QStringLiteral("15.03.2026");
    // Item texts, not indexes: the open looks them up by text, and the round-trip test expects
    // "-0" to land on item 22.
    v[9] = QStringLiteral("-0");
    v[10] = QStringLiteral("37");
    v[11] = QStringLiteral("2"); // БИЛАЙН
    // Quotes and commas stay inside one line of the file; nothing here splits a value.
    v[12] = QStringLiteral("\"internet.beeline.ru\", \"beeline\",\"beeline\"");
    v[13] = QStringLiteral("195.12.1.7");
    v[14] = QStringLiteral("9000");
    v[15] = QStringLiteral("60");
    v[16] = QStringLiteral("30");
    v[17] = QStringLiteral("РФ1234");
    v[18] = QStringLiteral("ООО «Тахосервис»");
    // The two seal counts; the window's total field shows their sum, 1 + 2 = 3, once both are set.
    v[49] = QStringLiteral("1");
    v[50] = QStringLiteral("2");
    return v;
}

// Puts a job into the controls the way a technician would leave them.
void fill(TForm1& form, const QStringList& v) {
    // Sets each control by the same line table and value kinds the file uses, so a filled window
    // saves exactly the list given.
    for (int line = 0; line < settings::kLineCount; ++line) {
        QWidget* w = form.lineControl(line);
        // Ends only fill on a missing control; the caller then goes on with a partly filled
        // window.
        ASSERT_NE(w, nullptr) << line;
        const QString& value = v[line];
        switch (settings::valueKind(static_cast<settings::Line>(line))) {
        case settings::ValueKind::Text:
            // qobject_cast gives nullptr for a control of another kind, so a wrong table would
            // crash here; the binding test checks each control's kind first.
            qobject_cast<QLineEdit*>(w)->setText(value);
            break;
        case settings::ValueKind::MaskedText:
            qobject_cast<TMaskEdit*>(w)->setMaskedText(value);
            break;
        case settings::ValueKind::Index:
            // toInt gives 0 for a value that is no number, so an Index line here always selects
            // something or, when out of range, nothing.
            qobject_cast<QComboBox*>(w)->setCurrentIndex(value.toInt());
            break;
        case settings::ValueKind::ItemText: {
            auto* list = qobject_cast<QComboBox*>(w);
            // findText returns -1 when no item matches, which clears the selection, the same
            // outcome the open gives for an unknown item text.
            list->setCurrentIndex(list->findText(value));
            break;
        }
        }
    }
}

// Window fixture with scripted file dialog answers and a temporary folder; tests use form,
// messages and switchToTab from FormFixture.
struct SettingsFixture : FormFixture {
    // Each run of the save or open dialog takes the next queued answer; an empty string, or an
    // empty queue, is a cancel. It also records every request and the replace questions, answered
    // from replaceAnswers in turn. Tests that install another sink put this one back right after.
    FileDialogAnswers dialogs;
    // Each fixture has its own folder, removed with its contents when the fixture goes, so
    // entries() sees only what that test made.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    // Clicks the button itself, so the whole handler runs: the value checks, the dialog, the
    // question and the write.
    void save() { form->Save_File_Button->click(); }
    void open() { form->Open_File_Button->click(); }
    // The name is queued before the click because the dialog takes its answer during the click.
    void saveAs(const QString& name) {
        dialogs.answers.push_back(name);
        save();
    }
    void openFrom(const QString& name) {
        dialogs.answers.push_back(name);
        open();
    }
    // Hidden entries are listed too, so a temporary file left beside the job would show; "." and
    // ".." are not. Names come back sorted.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// A job file of 51 lines in Windows-1251 with some lines replaced.
QByteArray jobFileWith(std::initializer_list<std::pair<int, QString>> changes) {
    // Starts from the sample job and replaces only the lines given, so each test changes just what
    // it is about.
    QStringList v = sampleJob();
    for (const auto& [line, text] : changes)
        v[line] = text;
    // Always Windows-1251 with CR LF, the bytes a save writes.
    return crlfLines(v);
}

} // namespace

// The window binds each line of the file to its control, in the file's order, by the controls' names as
// the window has always had them.
TEST(SettingsFile, EachLineIsBoundToItsControl) {
    // A plain window is enough: no dialog or file is involved.
    FormFixture f;
    const char* expected[] = {
        "sEdit_VIN",        "sEdit_VRN",      "sComboBox_country", "sEdit_W",         "sEdit_L",
        "sEdit_typeSize",   "sEdit_speed",    "MaskEdit_odometer", "sDateEdit2",      "sComboBox1",
        "sComboBox2",       "sComboBox3",     "Edit_operator",     "Edit_IP",         "Edit_port",
        "Edit_int_send",    "Edit_int_save",  "sEdit_master_N",    "Edit_company",    "Edit_adress1",
        "Edit_adress2",     "Edit_adress3",   "Edit_phone",        "Date_Edit2",      "Edit_VIN2",
        "Edit_VRN2",        "Edit_Tach2",     "Edit_skzi2",        "Edit_w2",         "Edit_k2",
        "Edit_l2",          "Edit_tyresize2", "Edit_model",        "Edit_year",       "Edit_vlad",
        "Edit_vlad_adress", "Edit_VIN3",      "Edit_VRN3",         "Edit_odometer3",  "Edit_Tach3",
        "Edit_skzi3",       "Edit_temp",      "Edit_tyresize3",    "Edit_davlenie",   "Edit_h",
        "Edit_W3",          "Edit_K3",        "Edit_L3",           "Edit_plomba_kod", "Edit_plomba_datchik",
        "Edit_plomba_tach"};
    // Keeps the table the same length as the file's line count, so a line added to the format
    // without a name here fails to build.
    static_assert(std::size(expected) == settings::kLineCount);
    // The table by index and lineControl(line) must give the same widget; both are used elsewhere.
    const auto controls = f.form->lineControls();
    for (int line = 0; line < settings::kLineCount; ++line) {
        SCOPED_TRACE(line);
        QWidget* control = controls[static_cast<std::size_t>(line)];
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->objectName(), QString::fromLatin1(expected[line]));
        EXPECT_EQ(f.form->lineControl(line), control);
        // Each control is of the kind its line's value needs.
        switch (settings::valueKind(static_cast<settings::Line>(line))) {
        case settings::ValueKind::Text:
            EXPECT_NE(qobject_cast<QLineEdit*>(control), nullptr);
            EXPECT_EQ(qobject_cast<TMaskEdit*>(control), nullptr);
            break;
        case settings::ValueKind::MaskedText:
            EXPECT_NE(qobject_cast<TMaskEdit*>(control), nullptr);
            break;
        case settings::ValueKind::Index:
        case settings::ValueKind::ItemText:
            EXPECT_NE(qobject_cast<QComboBox*>(control), nullptr);
            break;
        }
    }
}

// The clock is fixed for the whole test, so nothing the window fills in from the date differs
// between runs.
TEST(SettingsFile, SaveWithInitialValuesGivesThe51Lines) {
    FixedClock clock(QDateTime(QDate(2022, 2, 16), QTime(10, 0)));
    SettingsFixture f;
    // Chosen without an extension; the file is expected to land as job.txt.
    f.saveAs(f.path("job"));
    EXPECT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();

    const QByteArray bytes = readBytes(f.path("job.txt"));
    QByteArray expected;
    for (int i = 0; i < 51; ++i) {
        switch (i) {
        case 2:
            expected += "43";
            break;
        case 7:
            expected += "       , ";
            break;
        case 8:
            expected += "16.02.2025";
            break;
        case 9:
            expected += "+0";
            break;
        case 10:
            expected += "00";
            break;
        case 11:
            expected += "-1";
            break;
        default:
            break;
        }
        expected += "\r\n";
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(f.entries(), QStringList{QStringLiteral("job.txt")}); // no temporary file left beside it

    // Exactly one dialog, in Save mode, with the save filter as the format gives it.
    ASSERT_EQ(f.dialogs.requests.size(), 1u);
    EXPECT_EQ(f.dialogs.requests[0].mode, platform::FileDialogRequest::Mode::Save);
    EXPECT_EQ(f.dialogs.requests[0].filter, QStringLiteral("Текстовые|*.txt"));
}

TEST(SettingsFile, SavedCyrillicIsWindows1251) {
    SettingsFixture f;
    f.form->sEdit_master_N->setText(QStringLiteral("РФ1234"));
    f.form->Edit_company->setText(QStringLiteral("ёЁ№"));
    f.saveAs(f.path("job.txt"));
    const QByteArray bytes = readBytes(f.path("job.txt"));
    const QByteArray master = QByteArray("\xD0\xD4"
                                         "1234\r\n");
    const QByteArray company = QByteArray("\r\n\xB8\xA8\xB9\r\n");
    EXPECT_TRUE(bytes.contains(master));
    EXPECT_TRUE(bytes.contains(company));
    EXPECT_EQ(bytes.count("\r\n"), 51);
}

TEST(SettingsFile, ValuesAreCollectedBeforeTheDialogShows) {
    SettingsFixture f;
    f.form->sEdit_VIN->setText(QStringLiteral("AT-CLICK"));
    // A dialog stand-in that changes the control while it is up: the file keeps the value of the click.
    struct ChangingDialog : platform::FileDialogSink {
        TForm1* form;
        QString answer;
        std::optional<QString> run(QWidget*, const platform::FileDialogRequest&) override {
            form->sEdit_VIN->setText(QStringLiteral("LATER"));
            return answer;
        }
    } dialog;
    dialog.form = f.form.get();
    dialog.answer = f.path("job.txt");
    // The local dialog is swapped in for one save only and the fixture's sink restored at once,
    // before the local object goes out of scope.
    platform::setFileDialogSink(&dialog);
    f.save();
    platform::setFileDialogSink(&f.dialogs);
    EXPECT_TRUE(readBytes(f.path("job.txt")).startsWith("AT-CLICK\r\n"));
}

TEST(SettingsFile, SaveThenOpenRestoresEveryStoredControl) {
    SettingsFixture f;
    const QStringList job = sampleJob();
    fill(*f.form, job);
    // A Cyrillic name with a space and no extension; the next line expects ".txt" added and
    // nothing else changed.
    f.saveAs(f.path("КАМАЗ А123ВС77"));
    ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
    const QString file = f.path("КАМАЗ А123ВС77.txt");
    EXPECT_EQ(readBytes(file), crlfLines(job));

    // A fresh window, then the job comes back from the file.
    SettingsFixture g;
    g.form->Edit_plomba_tach->setText(QStringLiteral("5"));
    // The spy records every textChanged of the total with its new text, so the intermediate value
    // is seen too.
    QSignalSpy totals(g.form->Edit_plomba_vsego, &QLineEdit::textChanged);
    g.openFrom(file);
    ASSERT_TRUE(g.messages.shown.empty()) << g.messages.texts().join('\n').toStdString();

    EXPECT_EQ(g.form->sEdit_VIN->text(), job[0]);
    EXPECT_EQ(g.form->sEdit_VRN->text(), job[1]);
    EXPECT_EQ(g.form->sComboBox_country->currentIndex(), 9);
    EXPECT_EQ(g.form->MaskEdit_odometer->maskedText(), job[7]);
    EXPECT_EQ(g.form->sDateEdit2->maskedText(), job[8]);
    EXPECT_EQ(g.form->sComboBox1->currentIndex(), 22);
    EXPECT_EQ(g.form->sComboBox1->currentText(), QStringLiteral("-0"));
    EXPECT_EQ(g.form->sComboBox2->currentText(), QStringLiteral("37"));
    EXPECT_EQ(g.form->sComboBox3->currentText(), QStringLiteral("БИЛАЙН"));
    EXPECT_EQ(g.form->Edit_operator->text(), job[12]);
    EXPECT_EQ(g.form->Edit_company->text(), QStringLiteral("ООО «Тахосервис»"));
    EXPECT_EQ(g.form->sEdit_master_N->text(), QStringLiteral("РФ1234"));
    // sEdit1 is expected to show the same master number after a load.
    EXPECT_EQ(g.form->sEdit1->text(), g.form->sEdit_master_N->text());
    EXPECT_EQ(g.form->Edit_plomba_vsego->text(), QStringLiteral("3"));
    // Line 49 then line 50: first the new sensor count with the old tachograph count, then both new.
    ASSERT_EQ(totals.size(), 2);
    EXPECT_EQ(totals[0][0].toString(), QStringLiteral("6"));
    EXPECT_EQ(totals[1][0].toString(), QStringLiteral("3"));

    // Every stored control, by the same table: saving the loaded window gives the same bytes.
    g.saveAs(g.path("again.txt"));
    // Saving the loaded window gives the same bytes that were opened: every stored control came
    // back whole.
    EXPECT_EQ(readBytes(g.path("again.txt")), crlfLines(job));
    // Only Text lines are compared here; the others are checked above by their list or masked
    // text.
    for (int line = 0; line < settings::kLineCount; ++line) {
        if (settings::valueKind(static_cast<settings::Line>(line)) != settings::ValueKind::Text)
            continue;
        EXPECT_EQ(qobject_cast<QLineEdit*>(g.form->lineControl(line))->text(), job[line]) << line;
    }
}

// A job in UTF-8 opens with its Cyrillic intact, with a mark or without one (before, without a mark it
// was read as Windows-1251 and the fields showed "РћРћРћ РўР°С…Рѕ").
TEST(SettingsFile, Utf8WithOrWithoutMarkKeepsCyrillic) {
    SettingsFixture f;
    QStringList v = sampleJob();
    v[18] = QStringLiteral("ООО Тахо");
    // Each line in UTF-8 with CR LF; the same job then goes to disk once with a mark and once
    // without.
    QByteArray utf8;
    for (const QString& line : v)
        utf8 += line.toUtf8() + "\r\n";

    writeBytes(f.path("bom.txt"), "\xEF\xBB\xBF" + utf8);
    f.openFrom(f.path("bom.txt"));
    ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
    EXPECT_EQ(f.form->Edit_company->text(), QStringLiteral("ООО Тахо"));
    EXPECT_EQ(f.form->sEdit_master_N->text(), QStringLiteral("РФ1234"));
    EXPECT_EQ(f.form->sComboBox3->currentText(), QStringLiteral("БИЛАЙН"));

    // Cleared first, so an open that left the controls alone would fail the checks below.
    f.form->Edit_company->clear();
    f.form->sEdit_master_N->clear();
    writeBytes(f.path("nobom.txt"), utf8);
    f.openFrom(f.path("nobom.txt"));
    ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
    EXPECT_EQ(f.form->Edit_company->text(), QStringLiteral("ООО Тахо"));
    EXPECT_EQ(f.form->sEdit_master_N->text(), QStringLiteral("РФ1234"));
    EXPECT_EQ(f.form->sEdit_VRN->text(), QStringLiteral("А123ВС77"));

    // "Сохранить" writes the job as the format always has: Windows-1251, no mark.
    f.saveAs(f.path("saved.txt"));
    // Whatever encoding was opened, the save writes Windows-1251 through the same bytes crlfLines
    // gives.
    EXPECT_EQ(readBytes(f.path("saved.txt")), crlfLines(v));
}

TEST(SettingsFile, LoneCrAndLoneLfLineEnds) {
    // A fresh fixture each time, so the second line end cannot pass on values the first one
    // loaded.
    for (const char* end : {"\r", "\n"}) {
        SettingsFixture f;
        QByteArray bytes = crlfLines(sampleJob());
        bytes.replace("\r\n", end);
        writeBytes(f.path("job.txt"), bytes);
        f.openFrom(f.path("job.txt"));
        ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
        EXPECT_EQ(f.form->sEdit_VIN->text(), sampleJob()[0]);
        EXPECT_EQ(f.form->Edit_plomba_tach->text(), QStringLiteral("2"));
        // A total of 3 needs both seal lines, 49 and 50, to be found, so the lines were counted
        // right under that line end.
        EXPECT_EQ(f.form->Edit_plomba_vsego->text(), QStringLiteral("3"));
    }
}

TEST(SettingsFile, ItemTextMustMatchExactly) {
    struct Case {
        const char* hours;
        const char* minutes;
        int hourIndex;
        int minuteIndex;
    };
    // An index of -1 means nothing selected; "-0" is item 22, "+0" 23 and "+3" 26 of the hours,
    // and the minutes "5", "00" and "59" sit at their own numbers.
    const Case cases[] = {
        {"-11", "05", -1, -1}, // no "-11" item; the minute item is "5"
        {"-0", "5", 22, 5},    {"+0", "00", 23, 0}, {"+3", "59", 26, 59},
        {"+ 0", "0", -1, -1},  {"", "", -1, -1},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        writeBytes(f.path("job.txt"),
                   jobFileWith({{9, QString::fromLatin1(c.hours)}, {10, QString::fromLatin1(c.minutes)}}));
        f.openFrom(f.path("job.txt"));
        // An item text that matches nothing is no fault: the file opens without a box and the list
        // is left empty.
        EXPECT_TRUE(f.messages.shown.empty());
        EXPECT_EQ(f.form->sComboBox1->currentIndex(), c.hourIndex) << c.hours;
        EXPECT_EQ(f.form->sComboBox2->currentIndex(), c.minuteIndex) << c.minutes;
        // With nothing selected the current text is empty; otherwise it is exactly the text from
        // the file.
        EXPECT_EQ(f.form->sComboBox1->currentText(),
                  c.hourIndex < 0 ? QString() : QString::fromLatin1(c.hours));
    }
}

TEST(SettingsFile, IndexOutsideTheListSelectsNothing) {
    struct Case {
        const char* country;
        const char* operatorIndex;
        int countryIndex;
        int operatorSelected;
    };
    // 55 and 4 select their items while 56 and 5 select nothing, so by these cases the country
    // list ends at index 55 and the operator list at 4; "+0" reads as 0 and any negative index
    // selects nothing.
    const Case cases[] = {
        {"55", "4", 55, 4},   {"56", "5", -1, -1}, {"-1", "-1", -1, -1},
        {"-5", "-2", -1, -1}, {"+0", "+0", 0, 0},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        writeBytes(f.path("job.txt"), jobFileWith({{2, QString::fromLatin1(c.country)},
                                                   {11, QString::fromLatin1(c.operatorIndex)}}));
        f.openFrom(f.path("job.txt"));
        EXPECT_TRUE(f.messages.shown.empty());
        EXPECT_EQ(f.form->sComboBox_country->currentIndex(), c.countryIndex) << c.country;
        EXPECT_EQ(f.form->sComboBox3->currentIndex(), c.operatorSelected) << c.operatorIndex;
    }
}

TEST(SettingsFile, SelectingListsFromTheFileRaisesNoChangeEvent) {
    SettingsFixture f;
    // Line 11 selects "МТС", line 12 keeps the connection string empty: were the operator's change
    // handler run, it would fill in МТС's string.
    writeBytes(f.path("job.txt"), jobFileWith({{11, QStringLiteral("0")}, {12, QString()}}));
    // No textChanged at all on the connection string, not even one setting it back to empty.
    QSignalSpy operatorText(f.form->Edit_operator, &QLineEdit::textChanged);
    std::vector<std::unique_ptr<QSignalSpy>> activated;
    // activated is raised by a user's choice, not by setting the index in code, so none of these
    // spies may see a call.
    for (QComboBox* list :
         {f.form->sComboBox3, f.form->sComboBox_country, f.form->sComboBox1, f.form->sComboBox2})
        activated.push_back(std::make_unique<QSignalSpy>(list, &QComboBox::activated));
    f.openFrom(f.path("job.txt"));
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_EQ(f.form->sComboBox3->currentText(), QStringLiteral("МТС"));
    EXPECT_EQ(f.form->Edit_operator->text(), QString());
    EXPECT_EQ(operatorText.size(), 0);
    for (const auto& spy : activated)
        EXPECT_EQ(spy->size(), 0);
}

TEST(SettingsFile, NameCompletionAndTheNameProposedNextTime) {
    SettingsFixture f;
    // A real subfolder whose name has a dot, so "a.b/job" must be saved inside it and not
    // completed as a file named a.b.txt.
    ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("a.b")));
    struct Case {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {
        {"job", "job.txt"},         {"job.txt", "job.txt"},     {"job.TXT", "job.TXT.txt"},
        {"job.dat", "job.dat.txt"}, {"a.b/job", "a.b/job.txt"}, {"a.b/job.txt", "a.b/job.txt"},
    };
    for (const Case& c : cases) {
        // Each case saves, then checks the file on disk and the name the window remembers for the
        // next save.
        f.saveAs(f.path(QString::fromLatin1(c.chosen)));
        EXPECT_TRUE(QFile::exists(f.path(QString::fromLatin1(c.written)))) << c.chosen;
        EXPECT_EQ(f.form->sSaveDialog1FileName, f.path(QString::fromLatin1(c.written)));
        // The next save proposes the completed name.
        f.save(); // cancelled
        // The last request is the one from the cancelled save just made.
        EXPECT_EQ(f.dialogs.requests.back().fileName, f.path(QString::fromLatin1(c.written)));
    }
    // No file is ever written under a name as typed when ".txt" had to be added.
    EXPECT_FALSE(QFile::exists(f.path("job.TXT")));
    EXPECT_FALSE(QFile::exists(f.path("job.dat")));
    EXPECT_FALSE(QFile::exists(f.path("a.b.txt")));
    EXPECT_TRUE(f.messages.shown.empty());
}

// A file that exists is replaced only when the technician says so; the question names the file as it
// is written, ".txt" completed. "No" shows the dialog again with the name chosen.
TEST(SettingsFile, SavingOverAnExistingFileAsksFirst) {
    struct Case {
        const char* what;
        std::vector<const char*> chosen; // the dialog's answers in turn, nullptr a cancel
        std::deque<bool> replies;        // the question's answers in turn
        std::vector<const char*> asked;  // the files the questions named
        const char* written;             // the file that holds the new job, nullptr for none
    };
    const Case cases[] = {
        {"the file picked, yes", {"job.txt"}, {true}, {"job.txt"}, "job.txt"},
        {"the name typed without its extension, yes", {"job"}, {true}, {"job.txt"}, "job.txt"},
        {"no, then cancel", {"job.txt", nullptr}, {false}, {"job.txt"}, nullptr},
        {"no, then another name", {"job", "next"}, {false}, {"job.txt"}, "next.txt"},
        {"a new name", {"next"}, {}, {}, "next.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsFixture f;
        // Content no save writes, so any replacement of job.txt shows in its bytes.
        writeBytes(f.path("job.txt"), "old content");
        f.form->sEdit_VIN->setText(QStringLiteral("NEW"));
        // nullptr in the case becomes an empty answer, a cancel.
        for (const char* name : c.chosen)
            f.dialogs.answers.push_back(name ? f.path(name) : QString());
        // One reply is taken for each replace question; a question asked with no reply left fails
        // the empty check below.
        f.dialogs.replaceAnswers = c.replies;
        f.save();

        // One dialog run for each answer given: after a "no" the dialog comes back, after a "yes"
        // or a new name it does not.
        ASSERT_EQ(f.dialogs.requests.size(), c.chosen.size());
        // Every save dialog request asks for the overwrite question, whichever name is chosen.
        for (const auto& request : f.dialogs.requests)
            EXPECT_TRUE(request.confirmOverwrite);
        // Shown again after a "no", the dialog proposes the name chosen before.
        if (c.chosen.size() > 1) {
            EXPECT_EQ(f.dialogs.requests[1].fileName, f.path(c.chosen[0]));
        }
        std::vector<QString> asked;
        for (const char* name : c.asked)
            asked.push_back(f.path(name));
        // The questions name the file as written: "job" asks about job.txt.
        EXPECT_EQ(f.dialogs.replaceQuestions, asked);
        EXPECT_TRUE(f.dialogs.replaceAnswers.empty()) << "every answer was asked for";
        EXPECT_TRUE(f.messages.shown.empty()) << f.messages.texts().join(u'\n').toStdString();

        const QString written = c.written ? QString::fromLatin1(c.written) : QString();
        // Whenever the new job went elsewhere or nowhere, job.txt keeps its old bytes.
        if (written != QStringLiteral("job.txt")) {
            EXPECT_EQ(readBytes(f.path("job.txt")), QByteArray("old content"));
        }
        if (c.written) {
            EXPECT_TRUE(readBytes(f.path(c.written)).startsWith("NEW\r\n"));
        }
        // Sorted by name, so job.txt comes before next.txt; no temporary file may appear.
        QStringList expected{QStringLiteral("job.txt")};
        if (c.written && written != QStringLiteral("job.txt"))
            expected << written;
        EXPECT_EQ(f.entries(), expected);
        // The remembered name is the file actually written, and stays empty when nothing was
        // saved.
        EXPECT_EQ(f.form->sSaveDialog1FileName, c.written ? f.path(c.written) : QString());
    }
}

// The open dialog asks nothing of the kind.
TEST(SettingsFile, OpenDialogDoesNotAskAboutReplacing) {
    SettingsFixture f;
    writeBytes(f.path("job.txt"), jobFileWith({}));
    f.openFrom(f.path("job.txt"));
    ASSERT_EQ(f.dialogs.requests.size(), 1u);
    // Opening never asks to confirm an overwrite, so no question is recorded.
    EXPECT_FALSE(f.dialogs.requests[0].confirmOverwrite);
    EXPECT_TRUE(f.dialogs.replaceQuestions.empty());
}

// The platform's own dialog and question box: a name typed without its extension whose ".txt" file
// exists brings the question about that file; "Нет" brings the dialog back with the name, "Да" saves.
TEST(SettingsFile, RealDialogAsksBeforeReplacing) {
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "Да" : "Нет");
        SettingsFixture f;
        writeBytes(f.path("job.txt"), "old content");
        f.form->sEdit_VIN->setText(QStringLiteral("NEW"));
        // No sink: the save runs the platform's own file dialog and question box; the fixture's
        // sink is put back at 1066.
        platform::setFileDialogSink(nullptr);

        // Each modal window is answered once it is up: the dialog (a name typed, accepted), the
        // question, and after a "Нет" the dialog again (cancelled).
        QStringList seen;
        QString question, proposedAgain;
        std::function<void()> answer;
        QObject timers; // declared last, gone first: no answer is left waiting after the save
        // Polls the active modal window by re-queuing itself until the window expected next is up:
        // a file dialog first, the question second, then a file dialog again after "Нет".
        answer = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* box = qobject_cast<QMessageBox*>(modal);
            // One window answered so far means the question must come next; at any other count a
            // file dialog is awaited.
            const bool questionNext = seen.size() == 1;
            if (!modal || !modal->isVisible() || (questionNext ? !box : !dialog)) {
                QTimer::singleShot(0, &timers, answer); // the next window is not up yet
                return;
            }
            // The next poll is queued before this window is answered, so it is already waiting
            // when the next modal window starts its event loop.
            seen << (box ? QStringLiteral("question") : QStringLiteral("dialog"));
            QTimer::singleShot(0, &timers, answer);
            if (box) {
                // Title and text joined by "|" so one comparison covers both.
                question = box->windowTitle() + u'|' + box->text();
                // The button is found by its text, so the reply depends on the box showing "Да"
                // and "Нет".
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == (replace ? QStringLiteral("Да") : QStringLiteral("Нет")))
                        button->click();
                return;
            }
            // The name field is looked up by the object name fileNameEdit; without it the test
            // fails and the dialog is rejected, so the save returns.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "the dialog has no name field";
                dialog->reject();
                return;
            }
            // The first dialog gets the name without its extension and is accepted; the second
            // only records the name it proposes and is cancelled.
            if (seen.size() == 1) {
                name->setText(f.path("job"));
                static_cast<QDialog*>(dialog)->accept(); // as the dialog's "Save" button does
            } else {
                proposedAgain = name->text();
                dialog->reject();
            }
        };
        QTimer::singleShot(0, &timers, answer);
        f.save();
        platform::setFileDialogSink(&f.dialogs);

        // The question is compared with the platform's own caption and text helpers and with the
        // literal wording, so both must agree.
        EXPECT_EQ(question, platform::replaceQuestionCaption() + u'|' +
                                platform::replaceQuestionText(f.path("job.txt")));
        EXPECT_EQ(question,
                  QStringLiteral("Подтверждение сохранения|Файл «%1» уже существует.\nЗаменить его?")
                      .arg(f.path("job.txt")));
        EXPECT_TRUE(f.messages.shown.empty());
        // No file named job is created beside job.txt in either case.
        EXPECT_EQ(f.entries(), QStringList{QStringLiteral("job.txt")});
        if (replace) {
            EXPECT_EQ(seen, (QStringList{QStringLiteral("dialog"), QStringLiteral("question")}));
            EXPECT_TRUE(readBytes(f.path("job.txt")).startsWith("NEW\r\n"));
        } else {
            EXPECT_EQ(seen, (QStringList{QStringLiteral("dialog"), QStringLiteral("question"),
                                         QStringLiteral("dialog")}));
            // After "Нет" the dialog proposes the name as it was typed, without the ".txt" the
            // question named.
            EXPECT_EQ(proposedAgain, QStringLiteral("job"));
            EXPECT_EQ(readBytes(f.path("job.txt")), QByteArray("old content"));
        }
    }
}

TEST(SettingsFile, CancellingTheSaveDialogWritesNothing) {
    SettingsFixture f;
    // Taken before the click, so any control the cancelled save touched would differ.
    const auto before = snapshot(*f.form);
    f.dialogs.answers.push_back(QString()); // cancel
    f.save();
    EXPECT_EQ(f.dialogs.requests.size(), 1u);
    // An empty folder: not even a temporary file was started.
    EXPECT_TRUE(f.entries().isEmpty());
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_EQ(snapshot(*f.form), before);
    EXPECT_TRUE(f.form->sSaveDialog1FileName.isEmpty());
}

// The platform's own dialogs: a name typed and then cancelled leaves the disk and the window alone.
TEST(SettingsFile, CancellingTheRealDialogAfterTypingANameChangesNothing) {
    for (const bool saving : {true, false}) {
        SettingsFixture f;
        writeBytes(f.path("job.txt"), jobFileWith({}));
        platform::setFileDialogSink(nullptr);
        // Save gets a new name, open an existing valid job; both are cancelled after the name is
        // typed.
        const QString typed = f.path(saving ? "typed" : "job.txt");
        bool typedIntoDialog = false;
        // Runs once, from the event loop of the modal dialog the click opens, types the name, then
        // rejects the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(typed);
                typedIntoDialog = true;
            }
            dialog->reject();
        });
        const auto before = snapshot(*f.form);
        if (saving)
            f.save();
        else
            f.open();
        platform::setFileDialogSink(&f.dialogs);
        EXPECT_TRUE(typedIntoDialog);
        EXPECT_EQ(f.entries(), QStringList{QStringLiteral("job.txt")});
        // job.txt keeps exactly its bytes, so the open did not write and the save did not replace
        // it.
        EXPECT_EQ(readBytes(f.path("job.txt")), jobFileWith({}));
        EXPECT_TRUE(f.messages.shown.empty());
        EXPECT_EQ(snapshot(*f.form), before);
        EXPECT_TRUE(f.form->sSaveDialog1FileName.isEmpty());
        // Neither remembered name is set by a cancel, even with a name typed.
        EXPECT_TRUE(f.form->sOpenDialog1FileName.isEmpty());
    }
}

TEST(SettingsFile, CancellingTheOpenDialogChangesNothing) {
    SettingsFixture f;
    fill(*f.form, sampleJob());
    const auto before = snapshot(*f.form);
    f.dialogs.answers.push_back(QString());
    f.open();
    ASSERT_EQ(f.dialogs.requests.size(), 1u);
    EXPECT_EQ(f.dialogs.requests[0].mode, platform::FileDialogRequest::Mode::Open);
    // The open dialog uses the open filter, which differs from the save filter in its wording.
    EXPECT_EQ(f.dialogs.requests[0].filter, QStringLiteral("Текстовые файлы|*.txt"));
    EXPECT_EQ(snapshot(*f.form), before);
    EXPECT_TRUE(f.messages.shown.empty());
}

TEST(SettingsFile, MissingFileSaysFileNotFound) {
    SettingsFixture f;
    fill(*f.form, sampleJob());
    const auto before = snapshot(*f.form);
    // A name that does not exist and the folder itself both give the same notice with no icon and
    // leave the controls alone.
    for (const QString& name : {f.path("nothing.txt"), f.dir.path()}) {
        f.messages.clear();
        f.openFrom(name);
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].text, QStringLiteral("Файл не найден"));
        EXPECT_EQ(f.messages.shown[0].caption, kTitle);
        EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::None);
        EXPECT_EQ(snapshot(*f.form), before);
    }
    // The open dialog proposes the name chosen last.
    f.open(); // cancelled
    // The folder, picked last, is proposed next time even though that open failed.
    EXPECT_EQ(f.dialogs.requests.back().fileName, f.dir.path());
}

TEST(SettingsFile, ShortFileChangesNothingAndSaysWhy) {
    SettingsFixture f;
    QStringList job = sampleJob();
    // The first 30 lines only, each complete with its CR LF.
    writeBytes(f.path("short.txt"), crlfLines(job.mid(0, 30)));
    const auto before = snapshot(*f.form);
    f.openFrom(f.path("short.txt"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    const auto& box = f.messages.shown[0];
    EXPECT_EQ(box.icon, platform::MessageIcon::Critical);
    EXPECT_EQ(box.caption, kTitle);
    // The message counts lines from 1, so the missing line is 31, not 30.
    EXPECT_TRUE(box.text.contains(QStringLiteral("нет строки 31 (строки считаются с 1)")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("строк в файле: 30")));
    EXPECT_EQ(snapshot(*f.form), before);

    // One line short, the last one: still refused.
    f.messages.clear();
    // Fifty lines: only the last seal count is missing, and the whole file is still refused.
    writeBytes(f.path("short.txt"), crlfLines(job.mid(0, 50)));
    f.openFrom(f.path("short.txt"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("нет строки 51 ")));
    EXPECT_EQ(snapshot(*f.form), before);

    // An empty file.
    f.messages.clear();
    writeBytes(f.path("empty.txt"), QByteArray());
    f.openFrom(f.path("empty.txt"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("нет строки 1 ")));
    EXPECT_EQ(snapshot(*f.form), before);
}

TEST(SettingsFile, BadNumberInLine2Or11ChangesNothingAndSaysWhy) {
    struct Case {
        int line;
        const char* text;
        const char* said;
    };
    const Case cases[] = {
        {2, "Россия", "в строке 3 (строки считаются с 1) должно быть целое число, а в ней «Россия»"},
        {2, "", "в строке 3 (строки считаются с 1) должно быть целое число, а она пуста"},
        {11, "1.5", "в строке 12 (строки считаются с 1) должно быть целое число, а в ней «1.5»"},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        // fromUtf8 because the texts hold Cyrillic; jobFileWith then writes them in Windows-1251.
        writeBytes(f.path("bad.txt"), jobFileWith({{c.line, QString::fromUtf8(c.text)}}));
        const auto before = snapshot(*f.form);
        f.openFrom(f.path("bad.txt"));
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
        EXPECT_EQ(f.messages.shown[0].caption, kTitle);
        EXPECT_TRUE(f.messages.shown[0].text.contains(QString::fromUtf8(c.said)))
            << f.messages.shown[0].text.toStdString();
        // A refused file sets no control at all, not even the lines before the bad one.
        EXPECT_EQ(snapshot(*f.form), before) << "line " << c.line;
    }
}

TEST(SettingsFile, FileOverTheSizeLimitIsRefusedUnreadAndChangesNothing) {
    SettingsFixture f;
    const auto before = snapshot(*f.form);

    // A wrong pick of 50 MB (sparse: nothing to write). The job in front would be a valid one.
    const QString huge = f.path("huge.txt");
    // A valid job at the front, so the refusal can only come from the size.
    writeBytes(huge, jobFileWith({}));
    {
        QFile file(huge);
        // resize extends the file with zero bytes to 50 MB without writing them one by one.
        ASSERT_TRUE(file.resize(50LL * 1024 * 1024));
    }
    f.openFrom(huge);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(f.messages.shown[0].caption, kTitle);
    // The message names the path with the platform's separators.
    EXPECT_EQ(f.messages.shown[0].text, settings::tooLargeMessage(QDir::toNativeSeparators(huge)));
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("больше 1 МБ")));
    EXPECT_EQ(snapshot(*f.form), before);

    // A device with no end is no regular file: refused before a byte is read.
    if (QFileInfo::exists(QStringLiteral("/dev/zero"))) {
        f.messages.clear();
        f.openFrom(QStringLiteral("/dev/zero"));
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].text, settings::notARegularFileMessage(QStringLiteral("/dev/zero")));
        EXPECT_EQ(snapshot(*f.form), before);
    }

    // Right at the limit the file is read: the job, then lines that are ignored.
    QByteArray atLimit = jobFileWith({});
    // Padding so the file is exactly kMaxFileBytes long: the job, then one line of 'x' and its CR
    // LF, which becomes a line past the 51st and is ignored; a file at the limit is read.
    atLimit += QByteArray(settings::kMaxFileBytes - atLimit.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(atLimit.size(), settings::kMaxFileBytes);
    writeBytes(f.path("limit.txt"), atLimit);
    f.messages.clear();
    f.openFrom(f.path("limit.txt"));
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_EQ(f.form->sEdit_VRN->text(), QStringLiteral("А123ВС77"));
}

TEST(SettingsFile, OverlongBadNumberIsQuotedShortened) {
    SettingsFixture f;
    const QString overlong = QString(100000, u'Я');
    writeBytes(f.path("bad.txt"), jobFileWith({{2, overlong}}));
    f.openFrom(f.path("bad.txt"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    const QString& text = f.messages.shown[0].text;
    // The quoted text is cut, so the box stays short however long the line is.
    EXPECT_LT(text.size(), 200) << "the box must fit the screen";
    EXPECT_TRUE(text.contains(QStringLiteral("в строке 3 (строки считаются с 1)")));
    // The quote keeps the first 40 characters and closes with an ellipsis before the closing
    // quote.
    EXPECT_TRUE(text.contains(QString(40, u'Я') + QStringLiteral("…»")));
}

TEST(SettingsFile, SealCountThatIsNoNumberShowsItsErrorAndTheRestOfTheJobStillOpens) {
    // The seal counts are plain lines: the check lets them through, and setting one raises the
    // total's change event, whose error box names the text. The job is opened whole all the same.
    SettingsFixture f;
    writeBytes(f.path("seals.txt"), jobFileWith({{49, QStringLiteral("x1")}}));
    f.openFrom(f.path("seals.txt"));
    ASSERT_EQ(f.messages.shown.size(), 2u) << "one for each count set while the other is no number";
    for (const auto& box : f.messages.shown) {
        EXPECT_EQ(box.icon, platform::MessageIcon::Critical);
        EXPECT_EQ(box.text, QStringLiteral("«x1» не является целым числом"));
    }
    // The text that is no number stays in its field; the open goes on with the other lines.
    EXPECT_EQ(f.form->Edit_plomba_datchik->text(), QStringLiteral("x1"));
    EXPECT_EQ(f.form->Edit_plomba_tach->text(), QStringLiteral("2"));
    EXPECT_EQ(f.form->sEdit_VRN->text(), QStringLiteral("А123ВС77"));
}

TEST(SettingsFile, LinesAfter50AreIgnored) {
    SettingsFixture f;
    QStringList job = sampleJob();
    QStringList longer = job;
    // Two lines past the 51st, each in Cyrillic.
    longer << QStringLiteral("лишняя строка") << QStringLiteral("ещё одна");
    writeBytes(f.path("job.txt"), crlfLines(longer));
    f.openFrom(f.path("job.txt"));
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_EQ(f.form->Edit_plomba_tach->text(), QStringLiteral("2"));
}

TEST(SettingsFile, SaveOntoADirectoryKeepsItAndShowsTheError) {
    SettingsFixture f;
    // A folder under the chosen name, holding a file, so any attempt to replace it would show.
    ASSERT_TRUE(QDir(f.dir.path()).mkdir(QStringLiteral("job.txt")));
    writeBytes(f.path("job.txt/inside"), "kept");
    f.saveAs(f.path("job.txt"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(f.messages.shown[0].caption, kTitle);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("job.txt")));
    EXPECT_TRUE(QFileInfo(f.path("job.txt")).isDir());
    // The folder and its content survive the failed save.
    EXPECT_EQ(readBytes(f.path("job.txt/inside")), QByteArray("kept"));
    EXPECT_EQ(f.entries(), QStringList{QStringLiteral("job.txt")});
}

// A FIFO or a device node (made for the test, with /dev/full's numbers) under the chosen name: the save
// is refused with the reason and the node left exactly as it was, nothing created beside it (the file
// was renamed over it).
TEST(SettingsFile, SaveOntoAFifoOrADeviceKeepsItAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<int(const QByteArray&)> make;
        const char* reason;
    };
    // Each case makes the node under the chosen name; make returns 0 on success and -1 with errno
    // set.
    const Case cases[] = {
        {"a FIFO", [](const QByteArray& path) { return mkfifo(path.constData(), 0666); }, "это канал (FIFO)"},
        {"a device node",
         [](const QByteArray& path) { return mknod(path.constData(), S_IFCHR | 0666, makedev(1, 7)); },
         "это устройство"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsFixture f;
        const QString node = f.path("job.txt");
        // Where the system refuses to make the node, that case is reported as skipped on standard
        // output and the loop goes on.
        if (c.make(QFile::encodeName(node)) != 0) {
            std::cout << "[  SKIPPED ] " << c.what << " cannot be made here: " << std::strerror(errno)
                      << "\n";
            continue;
        }
        // lstat reads the name's own inode; the same inode, mode and device numbers afterwards
        // prove the node was neither replaced nor renamed over.
        struct stat before {};
        ASSERT_EQ(lstat(QFile::encodeName(node).constData(), &before), 0);
        f.saveAs(node);
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
        EXPECT_EQ(
            f.messages.shown[0].text,
            QStringLiteral("Не удалось записать файл «%1»: %2, а заменить программа может только обычный "
                           "файл. Ничего не изменено.")
                .arg(node, QString::fromUtf8(c.reason)));
        struct stat after {};
        ASSERT_EQ(lstat(QFile::encodeName(node).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        // QDir::System is needed to list FIFOs and device nodes; the list must hold only the node,
        // no temporary file.
        EXPECT_EQ(QDir(f.dir.path())
                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("job.txt")});
    }
}

TEST(SettingsFile, SaveWhereTheFolderIsAFileShowsTheError) {
    SettingsFixture f;
    writeBytes(f.path("notafolder"), "kept");
    // The folder part of the name is a regular file, so the file cannot even be created.
    f.saveAs(f.path("notafolder/job"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_TRUE(f.messages.shown[0].text.startsWith(QStringLiteral("Не удалось создать файл")))
        << f.messages.shown[0].text.toStdString();
    // The file that stood in for the folder keeps its bytes.
    EXPECT_EQ(readBytes(f.path("notafolder")), QByteArray("kept"));
    EXPECT_EQ(f.entries(), QStringList{QStringLiteral("notafolder")});
}

// A disk that fills up in the middle of the save: the file size limit stops the write after a few
// bytes (for root as for anyone). The old file must come out whole, and no temporary file stays.
TEST(SettingsFile, SaveThatFailsMidwayKeepsTheOldFileWhole) {
    SettingsFixture f;
    const QByteArray old = crlfLines(sampleJob());
    writeBytes(f.path("job.txt"), old);
    f.form->sEdit_VIN->setText(QStringLiteral("NEW"));

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tight = saved;
    // 40 bytes, far fewer than the 51-line job, so the write fails part way.
    tight.rlim_cur = 40;
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the test
    // process.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    f.saveAs(f.path("job.txt"));
    // The limit and the handler go back right after the save, before any assertion can end the
    // test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(f.messages.shown[0].caption, kTitle);
    EXPECT_TRUE(f.messages.shown[0].text.startsWith(QStringLiteral("Не удалось записать файл")))
        << f.messages.shown[0].text.toStdString();
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("Прежний файл остался без изменений")));
    // The old job is still there byte for byte, and the folder holds no temporary file.
    EXPECT_EQ(readBytes(f.path("job.txt")), old);
    EXPECT_EQ(f.entries(), QStringList{QStringLiteral("job.txt")});

    // With room again, the same save goes through.
    f.messages.clear();
    // The same name and values, so only the limit differed between the two saves.
    f.saveAs(f.path("job.txt"));
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_TRUE(readBytes(f.path("job.txt")).startsWith("NEW\r\n"));
}

TEST(SettingsFile, LoadedStickerAndCertificateValuesStandUntilTheTabIsEntered) {
    SettingsFixture f;
    QStringList job = sampleJob();
    job[0] = QStringLiteral("VIN-SETTINGS");
    job[24] = QStringLiteral("VIN-STICKER");
    job[36] = QStringLiteral("VIN-CERT");
    writeBytes(f.path("job.txt"), crlfLines(job));
    f.openFrom(f.path("job.txt"));
    // Right after the open the two tabs' fields hold their own lines from the file, 24 and 36.
    EXPECT_EQ(f.form->Edit_VIN2->text(), QStringLiteral("VIN-STICKER"));
    EXPECT_EQ(f.form->Edit_VIN3->text(), QStringLiteral("VIN-CERT"));
    f.switchToTab(2);
    EXPECT_EQ(f.form->Edit_VIN2->text(), QStringLiteral("VIN-SETTINGS"));
    f.switchToTab(3);
    EXPECT_EQ(f.form->Edit_VIN3->text(), QStringLiteral("VIN-SETTINGS"));
}

TEST(SettingsFile, SaveRefusesAValueTheFileCannotHoldAndWritesNothing) {
    struct Row {
        const char* control;
        QString value;
        QString message;
    };
    // Filled with the caption the window shows for the field, which can differ from the control's
    // name.
    const QString lineBreak =
        QStringLiteral("В поле «%1» есть перевод строки, а в файле настроек каждое поле "
                       "занимает одну строку. Уберите его из поля; файл не сохранён.");
    const Row rows[] = {
        {"Edit_company", QStringLiteral("ООО\r\nТахосервис"),
         lineBreak.arg(QStringLiteral("Назание мастерской"))},
        {"Edit_operator", QStringLiteral("\"internet\"\n"),
         lineBreak.arg(QStringLiteral("Строка подключения"))},
        {"sEdit_VIN", QStringLiteral("XTAӘ1099"),
         core::outsideCp1251Message(QStringLiteral("Идентификационный номер (VIN)"), QStringLiteral("Ә"))},
        {"Edit_vlad", QStringLiteral("Müller & Sohn 🚚"),
         core::outsideCp1251Message(QStringLiteral("Владелец"), QStringLiteral("ü"))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control);
        SettingsFixture f;
        auto* edit = f.form->findChild<QLineEdit*>(QString::fromLatin1(r.control));
        ASSERT_NE(edit, nullptr);
        edit->setText(r.value);
        // The edit must hold the text unchanged, so the refusal comes from the save and not from
        // the control.
        ASSERT_EQ(edit->text(), r.value);
        f.dialogs.answers.push_back(f.path("job.txt"));
        f.save();
        // The queued answer is never taken: the value is refused before the dialog opens.
        EXPECT_TRUE(f.dialogs.requests.empty()) << "refused before the dialog";
        EXPECT_TRUE(f.entries().isEmpty());
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].text, r.message);
        // This refusal uses the caption "Внимание!", not kTitle.
        EXPECT_EQ(f.messages.shown[0].caption, QStringLiteral("Внимание!"));
    }
}

TEST(SettingsFile, GsmReplyWithLineBreaksInItsTextsSavesAndOpensBackTheSame51Values) {
    // Address "10.0\r\n.0.1", port "77\n55", connection string with CR LF and a tab inside.
    QByteArray gsm(72, '\0');
    const QByteArray address("10.0\r\n.0.1"), port("77\n55"), connection("\"inter\r\nnet\"\t,\"\",\"\"");
    gsm.replace(0, address.size(), address);
    gsm.replace(15, port.size(), port);
    gsm.replace(20, connection.size(), connection);
    gsm[70] = 4;
    gsm[71] = 1;
    PortsFolder ports;
    TachographSim sim(ports, 4, {"--gsm-hex", QString::fromLatin1(gsm.toHex().toUpper())});

    SettingsFixture f;
    f.form->SelectedPortIndex = 3;
    f.form->Read_GSM_Button->click();
    // Waits until the read started by the click has finished.
    waitForOperation(*f.form);
    ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
    EXPECT_EQ(f.form->Edit_IP->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(f.form->Edit_port->text(), QStringLiteral("7755"));
    EXPECT_EQ(f.form->Edit_operator->text(), QStringLiteral("\"internet\",\"\",\"\""));

    f.saveAs(f.path("job.txt"));
    ASSERT_TRUE(f.messages.shown.empty()) << f.messages.texts().join('\n').toStdString();
    const QByteArray saved = readBytes(f.path("job.txt"));
    // Exactly 51 CR and 51 LF, all paired, so no break from the reply reached the file.
    EXPECT_EQ(saved.count("\r\n"), settings::kLineCount);
    EXPECT_EQ(saved.count('\n'), settings::kLineCount);
    EXPECT_EQ(saved.count('\r'), settings::kLineCount);

    SettingsFixture g;
    g.openFrom(f.path("job.txt"));
    ASSERT_TRUE(g.messages.shown.empty()) << g.messages.texts().join('\n').toStdString();
    // The reopened window matches the saving window in every named control.
    EXPECT_EQ(snapshot(*g.form), snapshot(*f.form));
}

// A file whose bytes do not all read as characters is refused as a whole, naming the line and what is
// wrong in it, and the window keeps its job: before, 0x98 was sent as "?", a NUL dropped from the VIN
// (14 characters from a 15-byte line), a cut UTF-8 sequence replaced in silence.
TEST(SettingsFile, BytesThatAreNoCharacterRefuseTheFileAndChangeNothing) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    QByteArray withNul = jobFileWith({});
    withNul.replace(0, 3, QByteArray("XT\0", 3));
    QByteArray with98 = jobFileWith({});
    with98.replace(0, 3, "XT\x98");
    // The job in UTF-8 with its mark, the closing quote of the workshop's name cut after its first byte.
    QByteArray cutUtf8 = "\xEF\xBB\xBF";
    // Each line in UTF-8, the mark once at the front.
    for (int i = 0; i < settings::kLineCount; ++i)
        cutUtf8 += sampleJob()[i].toUtf8().chopped(i == 18 ? 1 : 0) + "\r\n";
    const Case cases[] = {
        {"0x98", with98,
         "в строке 1 (строки считаются с 1) есть байт 0x98, которому в кодировке Windows-1251 не "
         "соответствует "
         "никакой символ."},
        {"a NUL", withNul, "в строке 1 (строки считаются с 1) есть нулевой байт (код 0x00)"},
        {"a cut UTF-8 sequence", cutUtf8,
         "в строке 19 (строки считаются с 1) есть байты, которые не читаются как UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        fill(*f.form, sampleJob());
        // A VIN that differs from the file's, so a partial load would show in the snapshot.
        f.form->sEdit_VIN->setText(QStringLiteral("PREVIOUS"));
        const auto before = snapshot(*f.form);
        writeBytes(f.path("bad.txt"), c.bytes);
        f.openFrom(f.path("bad.txt"));
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
        EXPECT_EQ(f.messages.shown[0].caption, kTitle);
        EXPECT_TRUE(f.messages.shown[0].text.startsWith(
            QStringLiteral("Файл настроек не загружен, ни одно поле не изменено: ")));
        EXPECT_TRUE(f.messages.shown[0].text.contains(QString::fromUtf8(c.said)))
            << f.messages.shown[0].text.toStdString();
        EXPECT_EQ(snapshot(*f.form), before);
    }
}

// A FIFO nobody writes to or a terminal picked as the settings file held the window for ever in the
// open; it is refused at once, unread, and nothing changes.
TEST(SettingsFile, AFifoOrATerminalAsTheSettingsFileIsRefusedWithoutWaiting) {
    SettingsFixture f;
    const auto before = snapshot(*f.form);
    const QString fifo = f.path("job.txt");
    // A FIFO with no writer, so an open that read it would wait for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The master side of a pseudo terminal; grantpt and unlockpt make its slave usable, and
    // ptsname gives the slave's path, the terminal picked as the settings file.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(ptsname(master));
    for (const QString& name : {fifo, terminal}) {
        SCOPED_TRACE(name.toStdString());
        f.messages.clear();
        f.openFrom(name);
        ASSERT_EQ(f.messages.shown.size(), 1u);
        EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
        // The message names each path with the platform's separators.
        EXPECT_EQ(f.messages.shown[0].text, settings::notARegularFileMessage(QDir::toNativeSeparators(name)));
        EXPECT_EQ(snapshot(*f.form), before);
    }
    // The master stays open through both cases, so the terminal exists while it is picked.
    close(master);
}
