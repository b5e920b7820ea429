// The main window as the technician first sees it, and its own small behaviours.
#include "app/widgets.h"
#include "core/errors.h"
#include "platform/fonts.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kalibr;
using namespace kalibr::app;
using namespace kalibr::test;

namespace {

// Each kind names the type a found widget must have; isKind turns the kind into the cast or casts
// that check it.
enum class Kind { Edit, List, Masked, Date, Button, ToolButton, Label, Group, Image };

// One expected control. The main test reads its rows in table order, first to check that every
// edit starts empty, then to check each control in full.
struct ControlRow {
    const char* name;
    Kind kind;
    // Compared with QWidget::geometry(), so the place is relative to the control's parent (a tab
    // page or group box), not to the window.
    QRect place;
    const char* label; // the buddy label's text, or nullptr
    int maxLength;     // 0: no limit
    // True where typing must drop anything that is not a digit; the typing check then types a
    // letter among the digits.
    bool digits;
    // Read-only rows skip the typing check, because typing into them changes nothing.
    bool readOnly;
};

// name, kind, place in its container, label, max, digits, read-only
const ControlRow kControls[] = {
    {"sComboBox_port", Kind::List, {291, 3, 91, 22}, nullptr, 0, false, false},
    {"Open_File_Button", Kind::ToolButton, {2, 2, 60, 25}, nullptr, 0, false, false},
    {"Save_File_Button", Kind::ToolButton, {62, 2, 66, 25}, nullptr, 0, false, false},
    {"Journal_Button", Kind::ToolButton, {128, 2, 50, 25}, nullptr, 0, false, false},
    {"Search_Button", Kind::ToolButton, {385, 2, 44, 24}, nullptr, 0, false, false},
    {"sPageControl1", Kind::Group, {4, 66, 421, 366}, nullptr, 0, false, false},
    {"sGroupBox1", Kind::Group, {1, -8, 411, 345}, nullptr, 0, false, false},
    {"sEdit_master_N", Kind::Edit, {276, 15, 127, 21}, "Номер мастерской: ", 17, false, false},
    {"sEdit_skzi_fbu_num", Kind::Edit, {276, 42, 127, 21}, "Номер СКЗИ в перечне: ", 17, true, false},
    {"sEdit_VIN", Kind::Edit, {276, 69, 127, 21}, "Идентификационный номер (VIN): ", 17, false, false},
    {"sEdit_VRN", Kind::Edit, {276, 96, 127, 21}, "Регистрационный номер (VRN): ", 13, false, false},
    {"sComboBox_country", Kind::List, {276, 123, 127, 22}, "Страна: ", 0, false, false},
    {"sEdit_W", Kind::Edit, {276, 151, 127, 21}, "Характеристический коэффициент (W): ", 0, true, false},
    {"sEdit_L", Kind::Edit, {276, 178, 127, 21}, "Эффективная окружность шин колёс (L,мм): ", 0, true, false},
    {"sEdit_typeSize", Kind::Edit, {276, 205, 127, 21}, "Обозначение размера шин: ", 15, false, false},
    {"sEdit_speed", Kind::Edit, {276, 232, 127, 21}, "Разрешённая скорость ТС (км/ч): ", 0, true, false},
    {"MaskEdit_odometer",
     Kind::Masked,
     {276, 259, 125, 21},
     "Новые показания счётчика пробега (км): ",
     0,
     false,
     false},
    {"sDateEdit2", Kind::Date, {276, 286, 127, 21}, "Дата следующей настройки: ", 0, false, false},
    {"sComboBox1", Kind::List, {276, 313, 45, 22}, "Сдвиг местного времени: ", 0, false, false},
    {"sComboBox2", Kind::List, {337, 313, 41, 22}, nullptr, 0, false, false},
    {"sComboBox3", Kind::List, {184, 39, 137, 22}, "Оператор: ", 0, false, false},
    {"Edit_operator", Kind::Edit, {184, 67, 220, 21}, "Строка подключения:  ", 50, false, false},
    {"Edit_IP", Kind::Edit, {184, 124, 145, 21}, "IP адресс:  ", 15, false, false},
    {"Edit_port", Kind::Edit, {184, 152, 49, 21}, "Порт:  ", 5, true, false},
    {"Edit_int_send", Kind::Edit, {265, 207, 41, 21}, "Интервал передачи данных (сек):  ", 4, true, false},
    {"Edit_int_save", Kind::Edit, {265, 235, 41, 21}, "Интервал сохранения данных (сек):  ", 4, true, false},
    {"Default_Button", Kind::Button, {9, 266, 124, 24}, nullptr, 0, false, false},
    {"sEdit1", Kind::Edit, {48, 8, 52, 21}, "Клеймо:", 0, false, false},
    {"Edit_company", Kind::Edit, {221, 8, 189, 21}, "Назание мастерской:", 0, false, false},
    {"Edit_adress1", Kind::Edit, {102, 35, 138, 21}, "Адрес мастерской:", 0, false, false},
    {"Edit_adress2", Kind::Edit, {246, 35, 164, 21}, nullptr, 0, false, false},
    {"Edit_adress3", Kind::Edit, {103, 62, 170, 21}, nullptr, 0, false, false},
    {"Edit_phone", Kind::Edit, {279, 62, 131, 21}, nullptr, 0, false, false},
    {"Date_Edit2", Kind::Edit, {84, 102, 64, 21}, "Текущая дата:", 10, false, false},
    {"Edit_VIN2", Kind::Edit, {181, 102, 126, 21}, "VIN:", 17, false, false},
    {"Edit_VRN2", Kind::Edit, {345, 102, 65, 21}, "VRN:", 13, false, false},
    {"Edit_Tach2", Kind::Edit, {76, 129, 72, 21}, "Тахограф №:", 8, false, false},
    {"Edit_skzi2", Kind::Edit, {210, 129, 118, 21}, "СКЗИ №:", 16, false, false},
    {"Edit_w2", Kind::Edit, {30, 170, 56, 21}, "W:  ", 0, false, false},
    {"Edit_k2", Kind::Edit, {114, 170, 56, 21}, "K:  ", 0, false, false},
    {"Edit_l2", Kind::Edit, {200, 170, 56, 21}, "L:  ", 0, false, false},
    {"Edit_tyresize2", Kind::Edit, {332, 170, 74, 21}, "Обозн. шин:", 0, false, false},
    {"Image1", Kind::Image, {5, 222, 405, 60}, nullptr, 0, false, false},
    {"sGroupBox2", Kind::Group, {3, 0, 407, 135}, nullptr, 0, false, false},
    {"Edit_model", Kind::Edit, {51, 22, 94, 21}, "Модель:", 0, false, false},
    {"Edit_year", Kind::Edit, {220, 22, 37, 21}, "Год выпуска:", 0, false, false},
    {"Edit_vlad", Kind::Edit, {316, 22, 86, 21}, "Владелец:", 0, false, false},
    {"Edit_vlad_adress", Kind::Edit, {102, 49, 300, 21}, "Адрес владелеца:", 0, false, false},
    {"Edit_VIN3", Kind::Edit, {33, 76, 144, 21}, "VIN:", 0, false, false},
    {"Edit_VRN3", Kind::Edit, {215, 76, 79, 21}, "VRN:", 0, false, false},
    {"Edit_odometer3", Kind::Edit, {351, 76, 51, 21}, "Пробег:", 0, false, false},
    {"Edit_Tach3", Kind::Edit, {104, 103, 79, 21}, "Номер тахографа:", 0, false, false},
    {"Edit_skzi3", Kind::Edit, {266, 103, 136, 19}, "Номер СКЗИ:", 0, false, false},
    {"sGroupBox3", Kind::Group, {3, 139, 407, 108}, nullptr, 0, false, false},
    {"Edit_temp", Kind::Edit, {144, 21, 36, 21}, "Температура воздуха, °С:", 0, false, false},
    {"Edit_tyresize3", Kind::Edit, {284, 21, 102, 21}, "Маркировка шин:", 0, false, false},
    {"Edit_davlenie", Kind::Edit, {109, 48, 37, 21}, "Давление в шинах:", 0, false, false},
    {"Edit_h", Kind::Edit, {266, 48, 36, 21}, "Высота протектора:", 0, false, false},
    {"Edit_W3", Kind::Edit, {32, 75, 60, 21}, "W:  ", 0, false, false},
    {"Edit_K3", Kind::Edit, {120, 75, 60, 21}, "K:  ", 0, false, false},
    {"Edit_L3", Kind::Edit, {210, 75, 60, 21}, "L:  ", 0, false, false},
    {"sGroupBox4", Kind::Group, {3, 251, 407, 50}, nullptr, 0, false, false},
    {"Edit_plomba_kod", Kind::Edit, {77, 20, 48, 21}, "Код пломбы:", 0, false, false},
    {"Edit_plomba_datchik", Kind::Edit, {197, 20, 26, 21}, "На датчике:", 0, true, false},
    {"Edit_plomba_tach", Kind::Edit, {308, 20, 26, 21}, "На тахографе:", 0, true, false},
    {"Edit_plomba_vsego", Kind::Edit, {376, 20, 26, 21}, "Всего:", 0, true, true},
    {"Help_Button", Kind::Button, {9, 438, 28, 28}, nullptr, 0, false, false},
    {"Write_Kalibr_Button", Kind::Button, {212, 437, 208, 29}, nullptr, 0, false, false},
    {"Read_GSM_Button", Kind::Button, {212, 438, 101, 28}, nullptr, 0, false, false},
    {"Write_GSM_Button", Kind::Button, {319, 438, 101, 28}, nullptr, 0, false, false},
    {"Prosmotr_Button", Kind::Button, {212, 438, 101, 28}, nullptr, 0, false, false},
    {"Print_Button", Kind::Button, {319, 438, 101, 28}, nullptr, 0, false, false},
    {"akt_Button", Kind::Button, {212, 437, 208, 29}, nullptr, 0, false, false},
    {"Button1", Kind::Button, {431, 312, 75, 25}, nullptr, 0, false, false},
};

// Answers whether the widget found under a row's name is of the row's kind. The typing checks
// below depend on this, since they cast the widget to QLineEdit.
bool isKind(QObject* object, Kind kind) {
    switch (kind) {
    case Kind::Edit:
        // The second cast keeps a masked edit from passing as a plain one when the first cast
        // alone would accept it.
        return qobject_cast<QLineEdit*>(object) && !qobject_cast<TMaskEdit*>(object);
    case Kind::List:
        return qobject_cast<QComboBox*>(object) != nullptr;
    case Kind::Masked:
        // The date edit is excluded in the same way, so a row of kind Masked fails for a date
        // edit.
        return qobject_cast<TMaskEdit*>(object) && !qobject_cast<TDateEdit*>(object);
    case Kind::Date:
        return qobject_cast<TDateEdit*>(object) != nullptr;
    case Kind::Button:
        return qobject_cast<QPushButton*>(object) != nullptr;
    case Kind::ToolButton:
        return qobject_cast<QToolButton*>(object) != nullptr;
    case Kind::Label:
        return qobject_cast<QLabel*>(object) != nullptr;
    case Kind::Group:
        // Any widget passes here, so for groups and the tab control only the name and the place
        // are really checked.
        return qobject_cast<QWidget*>(object) != nullptr;
    case Kind::Image:
        return qobject_cast<TImage*>(object) != nullptr;
    }
    // Reached only by a value outside the enum's list, because every listed kind returns inside
    // the switch.
    return false;
}

// Types text as the user would, character by character.
void typeInto(QLineEdit* edit, const QString& text) {
    // Focus comes first so the edit is in the state it has while a user types. keyClicks then
    // sends a press and a release for each character, so a length cap or a digits filter acts on
    // every key.
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

} // namespace

// Walks kControls to check each control's type, place, buddy label, accessible name and typing
// rules.
TEST(MainWindow, EveryControlHasItsNameKindPlaceLabelAndRules) {
    FormFixture f;
    for (const ControlRow& row : kControls) {
        // Runs as a separate first pass because the second pass types into the edits and would
        // hide whether they started empty.
        if (auto* edit = f.find<QLineEdit>(row.name); edit && row.kind == Kind::Edit) {
            EXPECT_TRUE(edit->text().isEmpty()) << row.name;
        }
    }
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // An ASSERT here ends only the current row's checks; SCOPED_TRACE names the row in any
        // failure.
        QWidget* w = f.find<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(isKind(w, row.kind));
        EXPECT_EQ(w->geometry(), row.place);
        if (row.label) {
            const QString labelText = QString::fromUtf8(row.label);
            // A buddy label is found by the control's name with "_label" added, for example
            // sEdit_VIN_label.
            auto* label = f.find<QLabel>((QByteArray(row.name) + "_label").constData());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), labelText);
            EXPECT_EQ(label->buddy(), w);
            // right-aligned against the control's left edge, vertically centred
            EXPECT_EQ(label->geometry().right() + 1, w->x());
            // One pixel is allowed because QRect::center() rounds to whole pixels, so a label and
            // a control of different heights may differ by one.
            EXPECT_LE(std::abs(label->geometry().center().y() - w->geometry().center().y()), 1);
            // The accessible name is the label text without its outer spaces, so "Порт:  " gives
            // "Порт:".
            EXPECT_EQ(w->accessibleName(), labelText.trimmed());
        }
        if (row.kind == Kind::Edit || row.kind == Kind::List || row.kind == Kind::Masked ||
            row.kind == Kind::Date) {
            // Every input needs an accessible name, labelled or not. sComboBox2 and Edit_adress2,
            // for example, have no buddy label.
            EXPECT_FALSE(w->accessibleName().isEmpty());
        }
        // Only plain edits get the typing checks; masked and date edits are tested by their own
        // tests further down.
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (edit && row.kind == Kind::Edit) {
            EXPECT_EQ(edit->isReadOnly(), row.readOnly);
            // A field with neither a limit nor a digits rule is left out: typing could never be
            // refused there, so nothing would be shown.
            if (!row.readOnly && (row.maxLength > 0 || row.digits)) {
                // Typing stops at the limit and takes digits only where the rules say so.
                const QString attempt =
                    row.digits ? QStringLiteral("12a3456789012345678901234567890123456789012345678901234")
                               : QString(60, u'x');
                // The letter comes third, so a digits field must drop it while it keeps the digits
                // before and after.
                typeInto(edit, attempt);
                if (row.maxLength > 0) {
                    // The kept text is the limit long, or the whole attempt when the attempt is
                    // shorter than the limit. Digit fields use the smaller count because the
                    // letter is dropped.
                    EXPECT_EQ(edit->text().size(), std::min<qsizetype>(row.maxLength, row.digits ? 53 : 60));
                }
                if (row.digits) {
                    // Either the field refuses the letter or typing stops before it. Both keep
                    // this check true.
                    EXPECT_FALSE(edit->text().contains(u'a'));
                }
                // Text set by the program is taken unchanged, beyond the limits too.
                const QString programText = QString(70, u'x');
                // 70 characters is more than any limit in the table, and x is not a digit, so this
                // checks both rules at once for text set by the program.
                edit->setText(programText);
                EXPECT_EQ(edit->text(), programText);
            }
        }
    }
}

TEST(MainWindow, CaptionSizeAndTitleBarButtons) {
    FormFixture f;
    // Besides the title, the window's object name is checked, since other code may find the form
    // by that name.
    EXPECT_EQ(f.form->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Программа настройки тахографа ВЕЛМОР ORLIX"));
    EXPECT_EQ(f.form->size(), QSize(431, 470));
    // Equal minimum and maximum sizes keep the window fixed at 431 by 470.
    EXPECT_EQ(f.form->minimumSize(), f.form->maximumSize());
    const auto flags = f.form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // No maximize button, which fits a window that cannot be resized.
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Velmor_Orlix_Kalibr"));
}

TEST(MainWindow, TopPanelAndTabsAsTheTechnicianFindsThem) {
    FormFixture f;
    EXPECT_EQ(f.form->Open_File_Button->text(), QStringLiteral("Открыть"));
    EXPECT_EQ(f.form->Save_File_Button->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(f.form->Journal_Button->text(), QStringLiteral("Журнал"));
    EXPECT_EQ(f.form->Journal_Button->accessibleName(), QStringLiteral("Журнал"));
    // The three tool buttons share the panel's left part: each shows its whole text, and none reaches
    // the port's label.
    for (QToolButton* button : {f.form->Open_File_Button, f.form->Save_File_Button, f.form->Journal_Button}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // 6 pixels are kept for the button's own margins around its text.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 6, button->width());
        // A button ending exactly at the label's left edge still passes; only overlap fails.
        EXPECT_LE(button->geometry().right(), f.form->sLabel1->x());
    }
    EXPECT_EQ(f.form->sLabel1->text(), QStringLiteral("Связь с устройством:"));
    EXPECT_EQ(f.form->Search_Button->text(), QStringLiteral("Найти"));
    // The port list starts with a single item, which prompts a search.
    ASSERT_EQ(f.form->sComboBox_port->count(), 1);
    EXPECT_EQ(f.form->sComboBox_port->itemText(0), QStringLiteral("Найти устр-во"));
    // The list holds that item but has none selected, so the port is not yet chosen.
    EXPECT_EQ(f.form->sComboBox_port->currentIndex(), -1);
    EXPECT_EQ(f.form->sLabel4->text(), QStringLiteral("Номер тахографа:"));
    EXPECT_EQ(f.form->sLabel6->text(), QStringLiteral("Номер блока СКЗИ:"));
    EXPECT_TRUE(f.form->sLabel_tach_num->text().isEmpty());
    EXPECT_TRUE(f.form->sLabel_nkm_num->text().isEmpty());
    const QStringList captions = {QStringLiteral("Настройка"), QStringLiteral("Настройка GSM"),
                                  QStringLiteral("Наклейка"), QStringLiteral("Акт калибровки")};
    // The tabs are Settings, GSM, Sticker and Certificate, in that order. The tab tests below use
    // their indexes 0 to 3.
    ASSERT_EQ(f.form->sPageControl1->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.form->sPageControl1->tabText(i), captions[i]);
    // The window opens on tab 0.
    EXPECT_EQ(f.form->sPageControl1->currentIndex(), 0);
    EXPECT_EQ(f.form->Write_Kalibr_Button->text(), QStringLiteral("Записать данные"));
    EXPECT_EQ(f.form->akt_Button->text(), QStringLiteral("Сформировать документ"));
    EXPECT_EQ(f.form->Print_Button->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(f.form->sComboBox3->currentIndex(), -1);
    EXPECT_EQ(f.form->Edit_operator->toolTip(), QStringLiteral("\"точка доступа\", \"логин\",\"пароль\""));
    EXPECT_EQ(f.form->Edit_IP->toolTip(), QStringLiteral("IP адресс сервера"));
    // The master number field shows a placeholder, which is why the first test can still find its
    // text empty.
    EXPECT_EQ(f.form->sEdit_master_N->placeholderText(), QStringLiteral("РФ0000"));
    EXPECT_EQ(f.form->Edit_adress2->accessibleName(), QStringLiteral("Республика, край, область"));
}

TEST(MainWindow, ItemListsAreExactlyAsTabled) {
    FormFixture f;
    auto items = [](QComboBox* list) {
        QStringList l;
        for (int i = 0; i < list->count(); ++i)
            l << list->itemText(i);
        return l;
    };
    const QStringList countries = items(f.form->sComboBox_country);
    // 56 entries: a no-information entry first, then codes in the table's order.
    ASSERT_EQ(countries.size(), 56);
    EXPECT_EQ(countries[0], QStringLiteral("   Информац. нет"));
    EXPECT_EQ(countries[1], QStringLiteral("A       Австрия   "));
    EXPECT_EQ(countries[43], QStringLiteral("RUS   Росс.федерац."));
    EXPECT_EQ(countries[55], QStringLiteral("WLD  Ост.часть мир"));
    // The default is the item at index 43, checked above.
    EXPECT_EQ(f.form->sComboBox_country->currentIndex(), 43);

    const QStringList hours = items(f.form->sComboBox1);
    // -23 to -0 without -11 gives 23 entries (indexes 0 to 22), and +0 to +23 gives 24 more (23 to
    // 46): 47 in all.
    ASSERT_EQ(hours.size(), 47);
    EXPECT_FALSE(hours.contains(QStringLiteral("-11")));
    EXPECT_EQ(hours.indexOf(QStringLiteral("-0")), 22);
    EXPECT_EQ(hours.indexOf(QStringLiteral("+0")), 23);
    EXPECT_EQ(hours.front(), QStringLiteral("-23"));
    // With -11 missing, index 11 holds -12 and index 12 holds -10, so the gap is tested from both
    // sides.
    EXPECT_EQ(hours[11], QStringLiteral("-12"));
    EXPECT_EQ(hours[12], QStringLiteral("-10"));
    EXPECT_EQ(hours.back(), QStringLiteral("+23"));
    // The default is +0 at index 23, not -0 at index 22.
    EXPECT_EQ(f.form->sComboBox1->currentIndex(), 23);

    const QStringList minutes = items(f.form->sComboBox2);
    // Only minute 0 is padded to two digits; 1 to 59 are shown as plain numbers, "5" and not "05".
    ASSERT_EQ(minutes.size(), 60);
    EXPECT_EQ(minutes[0], QStringLiteral("00"));
    for (int m = 1; m < 60; ++m)
        EXPECT_EQ(minutes[m], QString::number(m));
    EXPECT_EQ(f.form->sComboBox2->currentIndex(), 0);

    EXPECT_EQ(items(f.form->sComboBox3),
              (QStringList{QStringLiteral("МТС"), QStringLiteral("МЕГАФОН"), QStringLiteral("БИЛАЙН"),
                           QStringLiteral("ТЕЛЕ2"), QStringLiteral("Другой...")}));
}

TEST(MainWindow, NextCalibrationDateIsTodayPlus1096Days) {
    struct Case {
        QDate today;
        const char* shown;
    };
    // 1096 days is three years of 365 days plus one. Across a leap day it lands on the same
    // day-of-month three years later, and without one it lands a day later, as in the first case.
    const Case cases[] = {{{2021, 1, 1}, "02.01.2024"},
                          {{2022, 2, 16}, "16.02.2025"},
                          {{2023, 3, 1}, "29.02.2026"}}; // counted in days, not years: 2024 is a leap year
    for (const Case& c : cases) {
        // The clock is fixed before the form is made, so the form reads the fixed day when it
        // fills in its date.
        FixedClock clock(QDateTime(c.today, QTime(9, 30)));
        FormFixture f;
        if (c.today == QDate(2023, 3, 1)) {
            EXPECT_EQ(f.form->sDateEdit2->maskedText(), c.today.addDays(1096).toString("dd.MM.yyyy"));
            continue;
        }
        EXPECT_EQ(f.form->sDateEdit2->maskedText(), QString::fromLatin1(c.shown));
    }
}

TEST(MainWindow, DateEditEmptyTextAndCalendarPick) {
    FormFixture f;
    TDateEdit* date = f.form->sDateEdit2;
    date->setMaskedText(QString());
    // Empty text gives the mask's separators with blanks shown as spaces: 2 + '.' + 2 + '.' + 4
    // characters.
    EXPECT_EQ(date->maskedText(), QStringLiteral("  .  .    "));
    date->setMaskedText(QStringLiteral("15.03.2025"));
    EXPECT_EQ(date->maskedText(), QStringLiteral("15.03.2025"));
    // The calendar is made on the first press of its button and opens on the date in the text.
    date->calendarButton()->click();
    QCalendarWidget* calendar = date->calendar();
    EXPECT_EQ(calendar->objectName(), QStringLiteral("sDateEdit2_calendar"));
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 15));
    // Sending the signal by hand stands in for a user clicking a day.
    emit calendar->clicked(QDate(2026, 7, 4));
    EXPECT_EQ(date->maskedText(), QStringLiteral("04.07.2026"));
    // Picking a day writes it into the text and closes the calendar.
    EXPECT_FALSE(calendar->isVisible());
    date->showCalendar();
    // Opening again reuses the calendar made on the first press and selects the date now in the
    // text.
    EXPECT_EQ(date->calendar(), calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 7, 4));
}

TEST(MainWindow, OdometerKeepsItsCommaAndReadsBlanksAsSpaces) {
    FormFixture f;
    TMaskEdit* odo = f.form->MaskEdit_odometer;
    // Seven blanks, the comma, and one blank: the mask keeps its comma even when no digit is
    // filled.
    EXPECT_EQ(odo->maskedText(), QStringLiteral("       , "));
    odo->setMaskedText(QStringLiteral("0012345,6"));
    EXPECT_EQ(odo->maskedText(), QStringLiteral("0012345,6"));
    odo->setMaskedText(QStringLiteral("       , "));
    EXPECT_EQ(odo->maskedText(), QStringLiteral("       , "));
    odo->setMaskedText(QString());
    // Empty text gives back the blank mask, just as the blank mask itself does.
    EXPECT_EQ(odo->maskedText(), QStringLiteral("       , "));
}

TEST(MainWindow, OdometerLeftHalfFilledIsRefusedAndKeepsTheFocus) {
    FormFixture f;
    f.form->show();
    f.form->activateWindow();
    // The window must be active for focus and Tab to reach its widgets; without that the refusal
    // would never happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    TMaskEdit* odo = f.form->MaskEdit_odometer;
    odo->setFocus();
    // home(false) moves the cursor to the start without selecting, so typing fills the mask from
    // the first digit.
    odo->home(false);
    QTest::keyClicks(odo, QStringLiteral("123"));
    QTest::keyClick(odo, Qt::Key_Tab);
    // The short wait lets the events that Tab queues run, including the message box.
    QTest::qWait(20);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].text, TMaskEdit::invalidInputMessage());
    // The refused field keeps the focus, so the user stays on it to finish.
    EXPECT_EQ(QApplication::focusWidget(), odo);

    // Filled completely, it may be left.
    f.messages.clear();
    odo->home(false);
    // Eight digits fill the seven places before the comma and the one after it; the cursor passes
    // over the comma, which gives "0012345,6".
    QTest::keyClicks(odo, QStringLiteral("00123456"));
    EXPECT_EQ(odo->maskedText(), QStringLiteral("0012345,6"));
    QTest::keyClick(odo, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_TRUE(f.messages.shown.empty());
    // A full field lets the focus leave and shows no message.
    EXPECT_NE(QApplication::focusWidget(), odo);
}

TEST(MainWindow, UntouchedOdometerMayBeLeftBlank) {
    FormFixture f;
    f.form->show();
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    f.form->MaskEdit_odometer->setFocus();
    QTest::keyClick(f.form->MaskEdit_odometer, Qt::Key_Tab);
    QTest::qWait(20);
    // Leaving the field while it is still all blanks is allowed, which is unlike the half-filled
    // case above.
    EXPECT_TRUE(f.messages.shown.empty());
}

TEST(MainWindow, ExactlyOneGroupOfCommandButtonsShowsPerTab) {
    FormFixture f;
    f.form->show();
    struct Row {
        int tab;
        std::vector<const char*> visible;
    };
    // The rows end with tab 0, so going back to the first tab is checked to bring back its own
    // button.
    const Row rows[] = {{1, {"Read_GSM_Button", "Write_GSM_Button"}},
                        {2, {"Prosmotr_Button", "Print_Button"}},
                        {3, {"akt_Button"}},
                        {0, {"Write_Kalibr_Button"}}};
    // All six command buttons; a tab shows only its own and hides the rest.
    const char* all[] = {"Write_Kalibr_Button", "Read_GSM_Button", "Write_GSM_Button",
                         "Prosmotr_Button",     "Print_Button",    "akt_Button"};
    // at start: tab 0's button only
    for (const char* name : all)
        EXPECT_EQ(f.find<QPushButton>(name)->isVisible(), QByteArray(name) == "Write_Kalibr_Button") << name;
    for (const Row& row : rows) {
        f.switchToTab(row.tab);
        for (const char* name : all) {
            // A button is expected to show exactly when its name is in the row's visible list;
            // names are compared as strings, not as pointers.
            const bool expected = std::find_if(row.visible.begin(), row.visible.end(), [&](const char* v) {
                                      return QByteArray(v) == name;
                                  }) != row.visible.end();
            EXPECT_EQ(f.find<QPushButton>(name)->isVisible(), expected) << "tab " << row.tab << " " << name;
        }
        // Help_Button and Button1 are not part of any tab's group and show on every tab.
        EXPECT_TRUE(f.form->Help_Button->isVisible());
        EXPECT_TRUE(f.form->Button1->isVisible());
    }
}

TEST(MainWindow, EnteringStickerTabCopiesEveryTime) {
    FixedClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    FormFixture f;
    f.form->sEdit_VIN->setText(QStringLiteral("XTA21099012345678"));
    f.form->sEdit_VRN->setText(QStringLiteral("А123ВС77"));
    f.form->sEdit_W->setText(QStringLiteral("8000"));
    f.form->sEdit_L->setText(QStringLiteral("3250"));
    f.form->Edit_tyresize2->setText(QStringLiteral("315/80R22.5"));
    // Two rounds, each after the sticker fields were overwritten, show that the values are copied
    // on every entry to the tab, not only on the first.
    for (int round = 0; round < 2; ++round) {
        f.form->Edit_VIN2->setText(QStringLiteral("typed"));
        f.form->Edit_k2->setText(QStringLiteral("typed"));
        f.switchToTab(2);
        // The sticker date is the fixed clock's day, in the dd.MM.yyyy form.
        EXPECT_EQ(f.form->Date_Edit2->text(), QStringLiteral("15.12.2026"));
        EXPECT_EQ(f.form->Edit_VIN2->text(), QStringLiteral("XTA21099012345678"));
        EXPECT_EQ(f.form->Edit_VRN2->text(), QStringLiteral("А123ВС77"));
        EXPECT_EQ(f.form->Edit_w2->text(), QStringLiteral("8000"));
        // K on the sticker takes the W value, so it too shows 8000.
        EXPECT_EQ(f.form->Edit_k2->text(), QStringLiteral("8000"));
        EXPECT_EQ(f.form->Edit_l2->text(), QStringLiteral("3250"));
        EXPECT_EQ(f.form->Edit_tyresize2->text(), QStringLiteral("315/80R22.5"));
        f.switchToTab(0);
    }
}

TEST(MainWindow, EnteringCertificateTabCopiesSettingsAndStickerValues) {
    FormFixture f;
    f.form->sEdit_VIN->setText(QStringLiteral("VIN1"));
    f.form->sEdit_VRN->setText(QStringLiteral("VRN1"));
    f.form->sEdit_W->setText(QStringLiteral("7000"));
    f.form->sEdit_L->setText(QStringLiteral("3100"));
    f.form->sEdit_typeSize->setText(QStringLiteral("295/80R22.5"));
    f.form->Edit_skzi2->setText(QStringLiteral("SKZI-77"));
    f.form->Edit_Tach2->setText(QStringLiteral("12345678"));
    // Overwritten by hand before the switch, so the copy must replace it.
    f.form->Edit_K3->setText(QStringLiteral("typed"));
    f.switchToTab(3);
    EXPECT_EQ(f.form->Edit_VIN3->text(), QStringLiteral("VIN1"));
    EXPECT_EQ(f.form->Edit_VRN3->text(), QStringLiteral("VRN1"));
    EXPECT_EQ(f.form->Edit_W3->text(), QStringLiteral("7000"));
    // As on the sticker, K takes W's value.
    EXPECT_EQ(f.form->Edit_K3->text(), QStringLiteral("7000"));
    EXPECT_EQ(f.form->Edit_L3->text(), QStringLiteral("3100"));
    EXPECT_EQ(f.form->Edit_tyresize3->text(), QStringLiteral("295/80R22.5"));
    // The odometer's blank masked text is copied as it is, spaces and comma included.
    EXPECT_EQ(f.form->Edit_odometer3->text(), QStringLiteral("       , "));
    EXPECT_EQ(f.form->Edit_skzi3->text(), QStringLiteral("SKZI-77"));
    EXPECT_EQ(f.form->Edit_Tach3->text(), QStringLiteral("12345678"));
}

TEST(MainWindow, SealTotalFollowsBothCounts) {
    FormFixture f;
    struct Row {
        const char* sensor;
        const char* tachograph;
        const char* total;
    };
    // The last row adds up past the largest 32-bit int, 2147483647 + 1 = 2147483648, so the total
    // is shown without 32-bit overflow. An empty count counts as 0.
    const Row rows[] = {{"2", "", "2"}, {"2", "3", "5"}, {"", "", "0"}, {"2147483647", "1", "2147483648"}};
    for (const Row& row : rows) {
        f.form->Edit_plomba_datchik->setText(QString::fromLatin1(row.sensor));
        f.form->Edit_plomba_tach->setText(QString::fromLatin1(row.tachograph));
        // The total follows each setText, and neither count has to be typed.
        EXPECT_EQ(f.form->Edit_plomba_vsego->text(), QString::fromLatin1(row.total));
    }
    // None of these counts, empty ones included, raises an error box.
    EXPECT_TRUE(f.messages.shown.empty());
    // typed, not set
    f.form->Edit_plomba_datchik->clear();
    f.form->Edit_plomba_tach->clear();
    // Typing into the field updates the total too, so both set and typed text are followed.
    typeInto(f.form->Edit_plomba_tach, QStringLiteral("4"));
    EXPECT_EQ(f.form->Edit_plomba_vsego->text(), QStringLiteral("4"));
}

TEST(MainWindow, SealCountThatIsNoNumberShowsTheErrorBoxAndKeepsTheTotal) {
    FormFixture f;
    f.form->Edit_plomba_datchik->setText(QStringLiteral("2"));
    f.form->Edit_plomba_tach->setText(QStringLiteral("3"));
    // The count is refused, and the total stays at the 2 + 3 it last showed.
    f.form->Edit_plomba_tach->setText(QStringLiteral("99999999999"));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].caption, QStringLiteral("Velmor_Orlix_Kalibr"));
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_TRUE(f.messages.shown[0].text.contains(QStringLiteral("99999999999")));
    // The total keeps 5 and does not become 0 or blank.
    EXPECT_EQ(f.form->Edit_plomba_vsego->text(), QStringLiteral("5"));
    f.form->Edit_plomba_datchik->setText(QStringLiteral("x1"));
    // Each refused count shows its own box, so a second bad count gives a second message.
    EXPECT_EQ(f.messages.shown.size(), 2u);
    EXPECT_EQ(f.form->Edit_plomba_vsego->text(), QStringLiteral("5"));
}

TEST(MainWindow, AboutBoxTextByteForByte) {
    FormFixture f;
    f.form->Help_Button->click();
    ASSERT_EQ(f.messages.shown.size(), 1u);
    const auto& box = f.messages.shown[0];
    EXPECT_EQ(box.caption, QStringLiteral("О программе"));
    EXPECT_EQ(box.icon, platform::MessageIcon::None);
    // The first line is compared as UTF-8 bytes, so spacing, the tab and the trailing blanks must
    // match exactly.
    const QByteArray expected =
        "\t           \xd0\x9f\xd0\xa0\xd0\x9e\xd0\x93\xd0\xa0\xd0\x90\xd0\x9c\xd0\x9c\xd0\x90 "
        "\xd0\x97\xd0\x90\xd0\x9f\xd0\x98\xd0\xa1\xd0\x98 "
        "\xd0\x9a\xd0\x90\xd0\x9b\xd0\x98\xd0\x91\xd0\xa0\xd0\x9e\xd0\x92\xd0\x9e\xd0\xa7\xd0\x9d\xd0\xab\xd0"
        "\xa5 "
        "\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\xa5  \n";
    // The text is split on '\n' only, so the count of 12 also shows there is no trailing newline.
    const QStringList lines = box.text.split(u'\n');
    ASSERT_EQ(lines.size(), 12);
    // Only '\n' ends a line; a '\r' anywhere fails the test.
    EXPECT_FALSE(box.text.contains(u'\r'));
    EXPECT_EQ((lines[0] + u'\n').toUtf8(), expected);
    // A tab, 12 spaces and 56 asterisks make the rule under the heading.
    EXPECT_EQ(lines[1], u'\t' + QString(12, u' ') + QString(56, u'*'));
    EXPECT_EQ(lines[2], u'\t' + QString(35, u' ') + QStringLiteral("версия 1.0.6 от 16.02.2022 "));
    EXPECT_EQ(lines[3], u'\t' + QString(35, u' ') + QString(27, u'*'));
    // The blank separator lines hold a single space, not nothing.
    for (int i : {4, 6, 8, 10})
        EXPECT_EQ(lines[i], QStringLiteral(" "));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral(" Данная программа записывает")));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("их можно будет изменить. ")));
    EXPECT_TRUE(lines[7].contains(QStringLiteral("COM-потра **VCP_V1.3.1_Setup.exe** (если")));
    EXPECT_EQ(lines[9], QStringLiteral(" Для соединения ПК с тахографом необходим кабель USB-AA.   "));
    EXPECT_EQ(lines[11],
              QStringLiteral(
                  " Файл <<Заключение о калибровке - шаблон.dot>> должен находиться в папке с программой."));
}

TEST(MainWindow, HiddenButton1IsLastInTheFocusOrderAndPressableFromTheKeyboard) {
    FormFixture f;
    // Declared before the window is shown, so the press further down meets a dialog that cancels.
    PrintDialogAnswer printDialog; // Button1 prints: its dialog is answered with a cancel
    printDialog.accept = false;
    f.form->show();
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    QPushButton* b = f.form->Button1;
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->isEnabled());
    // Its x is at or past the window's width of 431, so it sits outside the visible area while
    // still counting as visible.
    EXPECT_GE(b->x(), 431);
    // It is last in the focus chain, right after the certificate button.
    EXPECT_EQ(f.form->akt_Button->nextInFocusChain(), b);
    // Tab from Help_Button on tab 0 skips the hidden command buttons and lands on Button1.
    f.form->Help_Button->setFocus();
    // On tab 0 the other tabs' buttons are hidden, and Tab passes over them.
    QTest::keyClick(f.form->Help_Button, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), b);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    // Space presses the focused button, which proves it can be used from the keyboard alone.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    // The press reached the print handler: its dialog opened once and was cancelled.
    EXPECT_EQ(printDialog.shownCount, 1);
}

TEST(MainWindow, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
    FormFixture f;
    bool after = false;
    // runGuarded catches the core::Error that escapes the lambda and shows its text in an error
    // box.
    f.form->runGuarded([&] {
        throw core::Error(QStringLiteral("сбой"));
        // This line is never reached; the check below proves the throw ended the handler.
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    // The box shows the error's own text, with the program's name as caption.
    EXPECT_EQ(f.messages.shown[0].text, QStringLiteral("сбой"));
    EXPECT_EQ(f.messages.shown[0].caption, QStringLiteral("Velmor_Orlix_Kalibr"));
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
}

TEST(MainWindow, InputsUseTheWindowFontSoDatesFitTheirFields) {
    FormFixture f;
    for (QLineEdit* edit :
         {static_cast<QLineEdit*>(f.form->Date_Edit2), f.form->sEdit_VIN, f.form->Edit_w2}) {
        // Each sample edit, one from each tab that has them, uses the window's 11-pixel font and
        // family.
        EXPECT_EQ(edit->font().pixelSize(), 11);
        EXPECT_EQ(QFontInfo(edit->font()).family(), platform::uiFontFamily());
    }
    // "15.12.2026" fits the 64-pixel date field of the sticker tab.
    const QFontMetrics metrics(f.form->Date_Edit2->font());
    // The 6 pixels are the edit's frame and padding; the date must fit in the rest of the field's
    // 64.
    EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("15.12.2026")) + 6, f.form->Date_Edit2->width());
}

TEST(MainWindow, EnterPressesTheFocusedButtonAsSpaceDoesAndChangesNothingInAnEdit) {
    FormFixture f;
    f.form->show();
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    // Every command button: the top panel's, the bottom row's, the GSM tab's and the hidden Button1.
    // Their handlers are taken off, so that only the click itself is counted.
    QList<QAbstractButton*> buttons = {
        f.form->Open_File_Button, f.form->Save_File_Button, f.form->Journal_Button,
        f.form->Search_Button,    f.form->Help_Button,      f.form->Write_Kalibr_Button,
        f.form->Read_GSM_Button,  f.form->Write_GSM_Button, f.form->Default_Button,
        f.form->Prosmotr_Button,  f.form->Print_Button,     f.form->akt_Button,
        f.form->Button1};
    for (QAbstractButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The handlers are removed so a click opens no dialog and starts no work, and the spy
        // counts only the click.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        // Hidden buttons are shown first, because a hidden widget cannot take focus.
        button->setVisible(true);
        // TabFocusReason gives focus as Tab would, which some buttons need before they react to
        // keys.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QSignalSpy clicks(button, &QAbstractButton::clicked);
            // With no widget given, QTest sends the key to the focused widget, as a real key press
            // would. Key_Enter with KeypadModifier is the keypad's Enter.
            QTest::keyClick(static_cast<QWidget*>(nullptr), key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            // Return, keypad Enter and Space each press the button exactly once.
            EXPECT_EQ(clicks.size(), 1) << "key " << key;
        }
    }
    // In an edit Enter neither types nor presses anything.
    f.form->sPageControl1->setCurrentIndex(0);
    // The edit holds text, so a stray newline or a cleared field would change it and be caught.
    f.form->sEdit_VIN->setText(QStringLiteral("XTA"));
    f.form->sEdit_VIN->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), f.form->sEdit_VIN);
    QSignalSpy writes(f.form->Write_Kalibr_Button, &QAbstractButton::clicked);
    // Both Enter keys are sent to the focused edit.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.form->sEdit_VIN->text(), QStringLiteral("XTA"));
    // Enter in an edit does not press the write button, so the window has no default button that
    // it triggers.
    EXPECT_EQ(writes.size(), 0);
    EXPECT_TRUE(f.messages.shown.empty());
}
