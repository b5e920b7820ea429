/*
 * Builds the main window: a top panel with file, journal and device controls, two labels for
 * device numbers, a four-tab page control (settings, GSM, sticker, calibration certificate) and a
 * bottom row of command buttons that swap with the current tab. Every field gets a caption placed
 * against its left edge by labelFor. The constructor always builds the first tab. The other three
 * are built by buildRemainingTabs, either at once, after the first paint, or earlier when a
 * guarded handler runs. Work queued with whenAllTabsBuilt runs right after that. Every handler
 * goes through runGuarded, which completes the tabs before running it.
 */
#include "tform1.h"

#include "core/strtoint.h"
#include "device/countries.h"
#include "errorbox.h"
#include "office/wordserverplugin.h"
#include "operations/worker.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/messages.h"
#include "sticker/stickerrender.h"
#include "widgets.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>

namespace kalibr::app {

namespace {

// Pixel sizes rather than point sizes, so text keeps its size against the fixed pixel geometries
// used throughout the window.
QFont uiFont(int pixelSize, bool bold = false) {
    QFont font(platform::uiFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Sets the object name that the style sheet selectors (Form1, sPanel1) and labelFor's label naming
// rely on. It returns the widget with its own type, so the caller keeps a typed pointer.
template <class W> W* named(W* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// The defaults, 0 and false, go to setTypingRules unchanged; their effect is decided there.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& geometry, int maxLength = 0,
                    bool digitsOnly = false) {
    auto* edit = named(new QLineEdit(parent), name, geometry);
    setTypingRules(edit, maxLength, digitsOnly);
    // A text set by the program is shown from its first character, as typing leaves it; Qt would
    // put the cursor at its end and scroll a long text out of the narrow fields.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
        // Only while unfocused, so a cursor the user placed while typing stays where it is.
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
    });
    return edit;
}

// A control's label stands immediately to its left, against the control's left edge and vertically
// centred on it; trailing spaces in its text form the gap. It is the control's buddy, so the
// control's accessible name is the label's text.
QLabel* labelFor(QWidget* control, const QString& text, int pixelSize) {
    // Parented to the control's parent, so the control must already have a parent and its final
    // geometry. The position is computed once here and does not follow later moves of the control.
    auto* label = new QLabel(text, control->parentWidget());
    label->setObjectName(control->objectName() + QStringLiteral("_label"));
    label->setFont(uiFont(pixelSize));
    // Plain text, so nothing in a caption is taken as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics(label->font());
    // The text's advance plus one pixel, counting the trailing spaces that form the gap.
    const int width = metrics.horizontalAdvance(text) + 1;
    const int height = metrics.height();
    const QRect g = control->geometry();
    // Example: for a control at (276, 15) sized 127×21 and a label 150 px wide and 16 px high, the
    // label lands at x = 126 and y = 15 + (21 − 16) / 2 = 17, with the division truncating.
    label->setGeometry(g.x() - width, g.y() + (g.height() - height) / 2, width, height);
    label->setBuddy(control);
    // Trimmed, so the trailing gap spaces stay out of the accessible name.
    control->setAccessibleName(text.trimmed());
    return label;
}

// Sized to its text by adjustSize once. A label whose text is set later keeps that size unless the
// caller widens it, as the device number labels do.
QLabel* plainLabel(QWidget* parent, const char* name, const QString& text, const QPoint& at, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(uiFont(pixelSize));
    label->setTextFormat(Qt::PlainText);
    label->move(at);
    label->adjustSize();
    return label;
}

QLabel* heading(QWidget* parent, const char* name, const QString& text, const QPoint& at) {
    auto* label = plainLabel(parent, name, text, at, 15);
    // plainLabel sized the label for the regular font; the bold font is wider, so the size is
    // recomputed once it is set.
    label->setFont(uiFont(15, true));
    label->adjustSize();
    // A soft shadow one pixel down and right, black at alpha 90 of 255; it is created as a child
    // of the label and set as its graphics effect.
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(4);
    shadow->setOffset(1, 1);
    shadow->setColor(QColor(0, 0, 0, 90));
    label->setGraphicsEffect(shadow);
    return label;
}

QComboBox* makeList(QWidget* parent, const char* name, const QRect& geometry, const QStringList& items,
                    int selected) {
    auto* list = named(new QComboBox(parent), name, geometry);
    list->setEditable(false);
    list->addItems(items);
    // An index of −1 leaves the list with no current item, so it shows blank until something is
    // chosen.
    list->setCurrentIndex(selected);
    list->setMaxVisibleItems(16);
    return list;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* button = named(new QPushButton(text, parent), name, geometry);
    // Auto-default stays off; Enter handling is left to clickOnEnter.
    button->setAutoDefault(false);
    clickOnEnter(button);
    return button;
}

QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* button = named(new QToolButton(parent), name, geometry);
    button->setText(text);
    button->setAutoRaise(true);
    // Strong focus lets both Tab and a click reach the tool buttons, which open the focus chain
    // set in buildFocusOrder.
    button->setFocusPolicy(Qt::StrongFocus);
    clickOnEnter(button);
    return button;
}

void setCueText(QLineEdit* edit, const QString& cue) {
    edit->setPlaceholderText(cue);
    // Only fields without a labelFor caption (the address parts and the phone) take the cue as
    // their accessible name; a captioned field keeps its caption's text.
    if (edit->accessibleName().isEmpty())
        edit->setAccessibleName(cue);
}

} // namespace

QString TForm1::windowCaption() {
    return QStringLiteral("Программа настройки тахографа ВЕЛМОР ORLIX");
}

const QStringList& TForm1::countryItems() {
    return job::countryItems();
}

const QStringList& TForm1::hourItems() {
    return job::hourItems();
}

const QStringList& TForm1::minuteItems() {
    return job::minuteItems();
}

QString TForm1::aboutText() {
    // Runs of spaces after a tab pad the heading lines, and runs of asterisks underline them,
    // since the text is shown in a plain message box.
    const QStringList lines = {
        QStringLiteral("\t") + QString(11, u' ') + QStringLiteral("ПРОГРАММА ЗАПИСИ КАЛИБРОВОЧНЫХ ДАННЫХ  "),
        QStringLiteral("\t") + QString(12, u' ') + QString(56, u'*'),
        QStringLiteral("\t") + QString(35, u' ') + QStringLiteral("версия 1.0.6 от 16.02.2022 "),
        QStringLiteral("\t") + QString(35, u' ') + QString(27, u'*'),
        QStringLiteral(" "),
        QStringLiteral(" Данная программа записывает калибровочные данные в тахограф ВЕЛМОР Orlix в качестве "
                       "предустановок. При выполнении калибровки их можно будет изменить. "),
        QStringLiteral(" "),
        QStringLiteral(
            " Для подключения ПК к тахографу ВЕЛМОР Orlix необходимо установить драйвер виртуального "
            "COM-потра **VCP_V1.3.1_Setup.exe** (если он ещё не установлен). "),
        QStringLiteral(" "),
        QStringLiteral(" Для соединения ПК с тахографом необходим кабель USB-AA.   "),
        QStringLiteral(" "),
        QStringLiteral(
            " Файл <<Заключение о калибровке - шаблон.dot>> должен находиться в папке с программой."),
    };
    // Joined with single newlines; the lines holding one space give blank-looking rows between the
    // paragraphs.
    return lines.join(u'\n');
}

// tabsPending_ starts true, so the last three tabs count as missing until buildRemainingTabs runs.
TForm1::TForm1(QWidget* parent, Build build) : QWidget(parent), tabsPending_(true) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(windowCaption());
    // A single fixed border with minimise and close only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Fixed size, because every child below is placed by absolute pixel geometry within these
    // 431×470 pixels.
    setFixedSize(431, 470);
    setFont(uiFont(11));
    setAutoFillBackground(true);

    buildTopPanel();

    // Placed below the two number labels at y 31 and 48.
    sPageControl1 = named(new QTabWidget(this), "sPageControl1", QRect(4, 66, 421, 366));
    sTabSheet1 = new QWidget;
    sTabSheet1->setObjectName(QStringLiteral("sTabSheet1"));
    sTabSheet2 = new QWidget;
    sTabSheet2->setObjectName(QStringLiteral("sTabSheet2"));
    sTabSheet3 = new QWidget;
    sTabSheet3->setObjectName(QStringLiteral("sTabSheet3"));
    sTabSheet4 = new QWidget;
    sTabSheet4->setObjectName(QStringLiteral("sTabSheet4"));
    sPageControl1->addTab(sTabSheet1, QStringLiteral("Настройка"));
    sPageControl1->addTab(sTabSheet2, QStringLiteral("Настройка GSM"));
    sPageControl1->addTab(sTabSheet3, QStringLiteral("Наклейка"));
    sPageControl1->addTab(sTabSheet4, QStringLiteral("Акт калибровки"));
    // Set before connectHandlers, so neither this change nor the one from the first addTab runs
    // sPageControl1Change. buildCommandButtons instead hides every bottom button except the first
    // tab's.
    sPageControl1->setCurrentIndex(0);
    // Tabs take their size from the page control; the pages keep the geometry of the original tabs.
    for (QWidget* page : {sTabSheet1, sTabSheet2, sTabSheet3, sTabSheet4})
        page->setMinimumSize(0, 0);

    // Only the settings tab is built here. Its controls, the command buttons and the page control
    // must all exist before connectHandlers wires them.
    buildSettingsTab();
    buildCommandButtons();
    connectHandlers();
    readGsmPresets();

    // Next calibration: today plus 365 + 365 + 366 days, counted in days.
    sDateEdit2->setDate(platform::today().addDays(365 + 365 + 366));
    startRecordsSender();

    // Centred on the screen's available area when the window has a screen. Example: an available
    // area of 1920×1040 at the origin has its centre at (959, 519). The window's own rect centre
    // is (215, 234), so the window moves to (744, 285).
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }
    // The same steps in the same order either way; FirstTabFirst only takes the rest later.
    if (build == Build::Whole)
        buildRemainingTabs();
}

void TForm1::buildRemainingTabs() {
    if (!tabsPending_)
        return;
    // Cleared before building, so a call made while the tabs are being built returns at once
    // instead of building them twice.
    tabsPending_ = false;
    // All three builders run before their controls' handlers are connected below, so texts and
    // indices set while building trigger nothing.
    buildGsmTab();
    buildStickerTab();
    buildCertificateTab();
    // A tab already shown (a change of tab asked for its controls) shows them now: children made in a
    // visible widget stay hidden until shown.
    for (QWidget* page : {sTabSheet2, sTabSheet3, sTabSheet4}) {
        // A QTabWidget shows only its current page, so at most one of these pages needs its
        // children shown.
        if (!page->isVisible())
            continue;
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->show();
    }
    // The focus chain names widgets of every tab, so it can only be set once all of them exist.
    buildFocusOrder();
    connectGuarded(sComboBox3, &TForm1::sComboBox3Change);
    connectGuarded(Default_Button, &TForm1::Default_ButtonClick);
    connectGuarded(Edit_plomba_datchik, &TForm1::Edit_plomba_datchikChange);
    connectGuarded(Edit_plomba_tach, &TForm1::Edit_plomba_tachChange);
    // Taken out and cleared before running. A step that calls whenAllTabsBuilt therefore runs at
    // once, because tabsPending_ is already false, and never adds to the list being walked.
    const std::vector<std::function<void()>> then = std::move(afterAllTabs_);
    afterAllTabs_.clear();
    for (const auto& step : then)
        step();
}

// Queued steps run in the order given, right after the tabs are built; once they are built, the
// step runs immediately inside this call.
void TForm1::whenAllTabsBuilt(std::function<void()> then) {
    if (tabsPending_)
        afterAllTabs_.push_back(std::move(then));
    else
        then();
}

bool TForm1::event(QEvent* event) {
    // The tabs left for later are built once the window's first drawing has reached the screen: the
    // call is queued behind the painting and its flush, which this paint event is part of.
    if (event->type() == QEvent::Paint && tabsPending_ && !buildQueued_) {
        // buildQueued_ lets only the first paint queue a call; later paints queue nothing, whether
        // they come before that call runs or after buildRemainingTabs has run by another path.
        buildQueued_ = true;
        // Queued rather than called, so the building does not happen inside this paint event.
        QMetaObject::invokeMethod(this, &TForm1::buildRemainingTabs, Qt::QueuedConnection);
    }
    // Every event still reaches QWidget, including the paint that caused the queueing.
    return QWidget::event(event);
}

void TForm1::buildTopPanel() {
    // Starts two pixels left of the window, so the panel's left border is out of view, while its
    // right edge reaches the window's 431-pixel width.
    sPanel1 = named(new QFrame(this), "sPanel1", QRect(-2, 0, 433, 29));
    sPanel1->setFrameShape(QFrame::StyledPanel);
    // The two file buttons give the history's "Журнал" room beside them, each still fitting its text.
    Open_File_Button =
        makeToolButton(sPanel1, "Open_File_Button", QStringLiteral("Открыть"), QRect(2, 2, 60, 25));
    Save_File_Button =
        makeToolButton(sPanel1, "Save_File_Button", QStringLiteral("Сохранить"), QRect(62, 2, 66, 25));
    Journal_Button =
        makeToolButton(sPanel1, "Journal_Button", QStringLiteral("Журнал"), QRect(128, 2, 50, 25));
    Journal_Button->setAccessibleName(QStringLiteral("Журнал"));
    Journal_Button->setToolTip(QStringLiteral("Журнал работ: поиск по госномеру, VIN или номеру тахографа"));
    sLabel1 = plainLabel(sPanel1, "sLabel1", QStringLiteral("Связь с устройством:"), QPoint(180, 8), 11);
    sComboBox_port =
        makeList(sPanel1, "sComboBox_port", QRect(291, 3, 91, 22), {QStringLiteral("Найти устр-во")}, -1);
    // The caption and the list are placed by hand rather than by labelFor, so the buddy and the
    // accessible name are set here.
    sComboBox_port->setAccessibleName(sLabel1->text());
    sLabel1->setBuddy(sComboBox_port);
    Search_Button = makeToolButton(sPanel1, "Search_Button", QStringLiteral("Найти"), QRect(385, 2, 44, 24));

    sLabel4 = plainLabel(this, "sLabel4", QStringLiteral("Номер тахографа:"), QPoint(8, 31), 13);
    sLabel_tach_num = plainLabel(this, "sLabel_tach_num", QString(), QPoint(121, 31), 13);
    // Empty at build time, so adjustSize leaves them narrow; the minimum width keeps room for
    // numbers set later.
    sLabel_tach_num->setMinimumWidth(300);
    sLabel6 = plainLabel(this, "sLabel6", QStringLiteral("Номер блока СКЗИ:"), QPoint(8, 48), 13);
    sLabel_nkm_num = plainLabel(this, "sLabel_nkm_num", QString(), QPoint(126, 48), 13);
    sLabel_nkm_num->setMinimumWidth(300);
}

void TForm1::buildSettingsTab() {
    // Raised 8 pixels above its page. With no title, the top margin the style sheet keeps for one
    // would otherwise leave a gap.
    sGroupBox1 = named(new QGroupBox(sTabSheet1), "sGroupBox1", QRect(1, -8, 411, 345));
    auto* g = sGroupBox1;
    // Caption font size for this tab: 13 pixels here, 12 on the GSM tab, and 11 on the sticker and
    // certificate tabs.
    const int px = 13;
    // Every field shares one column at x 276, with rows 27 pixels apart; labelFor places each
    // caption so it ends at that column.
    sEdit_master_N = makeEdit(g, "sEdit_master_N", QRect(276, 15, 127, 21), 17);
    labelFor(sEdit_master_N, QStringLiteral("Номер мастерской: "), px);
    setCueText(sEdit_master_N, QStringLiteral("РФ0000"));
    sEdit_skzi_fbu_num = makeEdit(g, "sEdit_skzi_fbu_num", QRect(276, 42, 127, 21), 17, true);
    labelFor(sEdit_skzi_fbu_num, QStringLiteral("Номер СКЗИ в перечне: "), px);
    sEdit_VIN = makeEdit(g, "sEdit_VIN", QRect(276, 69, 127, 21), 17);
    labelFor(sEdit_VIN, QStringLiteral("Идентификационный номер (VIN): "), px);
    sEdit_VRN = makeEdit(g, "sEdit_VRN", QRect(276, 96, 127, 21), 13);
    labelFor(sEdit_VRN, QStringLiteral("Регистрационный номер (VRN): "), px);
    // Starts on the job's default country rather than blank.
    sComboBox_country =
        makeList(g, "sComboBox_country", QRect(276, 123, 127, 22), countryItems(), job::kDefaultCountryIndex);
    labelFor(sComboBox_country, QStringLiteral("Страна: "), px);
    sEdit_W = makeEdit(g, "sEdit_W", QRect(276, 151, 127, 21), 0, true);
    labelFor(sEdit_W, QStringLiteral("Характеристический коэффициент (W): "), px);
    sEdit_L = makeEdit(g, "sEdit_L", QRect(276, 178, 127, 21), 0, true);
    labelFor(sEdit_L, QStringLiteral("Эффективная окружность шин колёс (L,мм): "), px);
    sEdit_typeSize = makeEdit(g, "sEdit_typeSize", QRect(276, 205, 127, 21), 15);
    labelFor(sEdit_typeSize, QStringLiteral("Обозначение размера шин: "), px);
    sEdit_speed = makeEdit(g, "sEdit_speed", QRect(276, 232, 127, 21), 0, true);
    labelFor(sEdit_speed, QStringLiteral("Разрешённая скорость ТС (км/ч): "), px);

    // Seven required digits, a literal comma, one required digit.
    MaskEdit_odometer = named(new TMaskEdit(QStringLiteral("9999999,9"), u'_', g), "MaskEdit_odometer",
                              QRect(276, 259, 125, 21));
    labelFor(MaskEdit_odometer, QStringLiteral("Новые показания счётчика пробега (км): "), px);

    sDateEdit2 = named(new TDateEdit(g), "sDateEdit2", QRect(276, 286, 127, 21));
    labelFor(sDateEdit2, QStringLiteral("Дата следующей настройки: "), px);

    // Hours and minutes of the local time offset, each list starting on the job's default.
    sComboBox1 = makeList(g, "sComboBox1", QRect(276, 313, 45, 22), hourItems(), job::kDefaultHourIndex);
    labelFor(sComboBox1, QStringLiteral("Сдвиг местного времени: "), px);
    sLabel2 = plainLabel(g, "sLabel2", QStringLiteral("ч"), QPoint(324, 315), px);
    sComboBox2 = makeList(g, "sComboBox2", QRect(337, 313, 41, 22), minuteItems(), job::kDefaultMinuteIndex);
    // The minutes list has no labelFor caption, so its accessible name is set here; sLabel2 and
    // sLabel3 only show the units.
    sComboBox2->setAccessibleName(QStringLiteral("Минуты сдвига местного времени"));
    sLabel3 = plainLabel(g, "sLabel3", QStringLiteral("мин"), QPoint(383, 315), px);
}

void TForm1::buildGsmTab() {
    auto* t = sTabSheet2;
    const int px = 12;
    sLabelFX2 = heading(t, "sLabelFX2", QStringLiteral("Настройки сотового оператора:"), QPoint(20, 14));
    // No operator is chosen at start. Its handler, connected after this tab is built, fires only
    // on the user's choice, so filling the fields by program does not run it.
    sComboBox3 = makeList(t, "sComboBox3", QRect(184, 39, 137, 22), job::operatorItems(), -1);
    labelFor(sComboBox3, QStringLiteral("Оператор: "), px);
    Edit_operator = makeEdit(t, "Edit_operator", QRect(184, 67, 220, 21), 50);
    labelFor(Edit_operator, QStringLiteral("Строка подключения:  "), px);
    // The tooltip shows the expected form: access point, login and password, quoted and
    // comma-separated, within 50 characters.
    Edit_operator->setToolTip(QStringLiteral("\"точка доступа\", \"логин\",\"пароль\""));
    sLabelFX3 = heading(t, "sLabelFX3", QStringLiteral("Настройки сервера:"), QPoint(20, 99));
    Edit_IP = makeEdit(t, "Edit_IP", QRect(184, 124, 145, 21), 15);
    labelFor(Edit_IP, QStringLiteral("IP адресс:  "), px);
    Edit_IP->setToolTip(QStringLiteral("IP адресс сервера"));
    // Digits only, at most five, which is enough for the largest TCP port number, 65535.
    Edit_port = makeEdit(t, "Edit_port", QRect(184, 152, 49, 21), 5, true);
    labelFor(Edit_port, QStringLiteral("Порт:  "), px);
    sLabelFX4 = heading(t, "sLabelFX4", QStringLiteral("Настройки GSM модуля:"), QPoint(20, 182));
    // Four digits cover the tooltip's largest value, 2500; the same holds for 1200 in the field
    // below.
    Edit_int_send = makeEdit(t, "Edit_int_send", QRect(265, 207, 41, 21), 4, true);
    labelFor(Edit_int_send, QStringLiteral("Интервал передачи данных (сек):  "), px);
    Edit_int_send->setToolTip(QStringLiteral("интервал передачи данных на сервер (10-2500 сек)"));
    Edit_int_save = makeEdit(t, "Edit_int_save", QRect(265, 235, 41, 21), 4, true);
    labelFor(Edit_int_save, QStringLiteral("Интервал сохранения данных (сек):  "), px);
    Edit_int_save->setToolTip(QStringLiteral("интервал сохранения данных в чёрный ящик (5-1200 сек)"));
    // Its click handler is connected in buildRemainingTabs, together with the operator list's.
    Default_Button = makeButton(t, "Default_Button", QStringLiteral("По умолчанию"), QRect(9, 266, 124, 24));
}

void TForm1::buildStickerTab() {
    auto* t = sTabSheet3;
    const int px = 11;
    // Most sticker fields take text of any length; only the date, VIN, VRN and the two device
    // numbers have limits.
    sEdit1 = makeEdit(t, "sEdit1", QRect(48, 8, 52, 21));
    labelFor(sEdit1, QStringLiteral("Клеймо:"), px);
    setCueText(sEdit1, QStringLiteral("РФ0000"));
    Edit_company = makeEdit(t, "Edit_company", QRect(221, 8, 189, 21));
    labelFor(Edit_company, QStringLiteral("Назание мастерской:"), px);
    Edit_adress1 = makeEdit(t, "Edit_adress1", QRect(102, 35, 138, 21));
    labelFor(Edit_adress1, QStringLiteral("Адрес мастерской:"), px);
    setCueText(Edit_adress1, QStringLiteral("Страна, Город"));
    // The address is split over three edits, plus one for the phone; only the first carries a
    // caption, and the rest are named by their cues.
    Edit_adress2 = makeEdit(t, "Edit_adress2", QRect(246, 35, 164, 21));
    setCueText(Edit_adress2, QStringLiteral("Республика, край, область"));
    Edit_adress3 = makeEdit(t, "Edit_adress3", QRect(103, 62, 170, 21));
    setCueText(Edit_adress3, QStringLiteral("Улица, дом"));
    Edit_phone = makeEdit(t, "Edit_phone", QRect(279, 62, 131, 21));
    setCueText(Edit_phone, QStringLiteral("Номер телефона"));
    Date_Edit2 = makeEdit(t, "Date_Edit2", QRect(84, 102, 64, 21), 10);
    labelFor(Date_Edit2, QStringLiteral("Текущая дата:"), px);
    Edit_VIN2 = makeEdit(t, "Edit_VIN2", QRect(181, 102, 126, 21), 17);
    labelFor(Edit_VIN2, QStringLiteral("VIN:"), px);
    Edit_VRN2 = makeEdit(t, "Edit_VRN2", QRect(345, 102, 65, 21), 13);
    labelFor(Edit_VRN2, QStringLiteral("VRN:"), px);
    Edit_Tach2 = makeEdit(t, "Edit_Tach2", QRect(76, 129, 72, 21), 8);
    labelFor(Edit_Tach2, QStringLiteral("Тахограф №:"), px);
    Edit_skzi2 = makeEdit(t, "Edit_skzi2", QRect(210, 129, 118, 21), 16);
    labelFor(Edit_skzi2, QStringLiteral("СКЗИ №:"), px);
    Edit_w2 = makeEdit(t, "Edit_w2", QRect(30, 170, 56, 21));
    labelFor(Edit_w2, QStringLiteral("W:  "), px);
    Edit_k2 = makeEdit(t, "Edit_k2", QRect(114, 170, 56, 21));
    labelFor(Edit_k2, QStringLiteral("K:  "), px);
    Edit_l2 = makeEdit(t, "Edit_l2", QRect(200, 170, 56, 21));
    labelFor(Edit_l2, QStringLiteral("L:  "), px);
    Edit_tyresize2 = makeEdit(t, "Edit_tyresize2", QRect(332, 170, 74, 21));
    labelFor(Edit_tyresize2, QStringLiteral("Обозн. шин:"), px);
    // Sized by the sticker module's preview constants.
    Image1 = named(new TImage(t), "Image1", QRect(5, 222, sticker::kPreviewWidth, sticker::kPreviewHeight));
    Image1->setAccessibleName(QStringLiteral("Наклейка, миниатюра"));
}

void TForm1::buildCertificateTab() {
    auto* t = sTabSheet4;
    const int px = 11;
    // Three group boxes stacked down the page at y 0, 139 and 251: vehicle data, calibration data
    // and seals.
    sGroupBox2 = named(new QGroupBox(QStringLiteral("Данные ТС"), t), "sGroupBox2", QRect(3, 0, 407, 135));
    auto* g2 = sGroupBox2;
    Edit_model = makeEdit(g2, "Edit_model", QRect(51, 22, 94, 21));
    labelFor(Edit_model, QStringLiteral("Модель:"), px);
    Edit_year = makeEdit(g2, "Edit_year", QRect(220, 22, 37, 21));
    labelFor(Edit_year, QStringLiteral("Год выпуска:"), px);
    Edit_vlad = makeEdit(g2, "Edit_vlad", QRect(316, 22, 86, 21));
    labelFor(Edit_vlad, QStringLiteral("Владелец:"), px);
    Edit_vlad_adress = makeEdit(g2, "Edit_vlad_adress", QRect(102, 49, 300, 21));
    labelFor(Edit_vlad_adress, QStringLiteral("Адрес владелеца:"), px);
    Edit_VIN3 = makeEdit(g2, "Edit_VIN3", QRect(33, 76, 144, 21));
    labelFor(Edit_VIN3, QStringLiteral("VIN:"), px);
    Edit_VRN3 = makeEdit(g2, "Edit_VRN3", QRect(215, 76, 79, 21));
    labelFor(Edit_VRN3, QStringLiteral("VRN:"), px);
    Edit_odometer3 = makeEdit(g2, "Edit_odometer3", QRect(351, 76, 51, 21));
    labelFor(Edit_odometer3, QStringLiteral("Пробег:"), px);
    Edit_Tach3 = makeEdit(g2, "Edit_Tach3", QRect(104, 103, 79, 21));
    labelFor(Edit_Tach3, QStringLiteral("Номер тахографа:"), px);
    Edit_skzi3 = makeEdit(g2, "Edit_skzi3", QRect(266, 103, 136, 19));
    labelFor(Edit_skzi3, QStringLiteral("Номер СКЗИ:"), px);
    // Matches the style sheet's flatBorder rule, which gives it a lighter, square border; this
    // field is also two pixels shorter than the rest.
    Edit_skzi3->setProperty("flatBorder", true);

    sGroupBox3 =
        named(new QGroupBox(QStringLiteral("Данные калибровки"), t), "sGroupBox3", QRect(3, 139, 407, 108));
    auto* g3 = sGroupBox3;
    Edit_temp = makeEdit(g3, "Edit_temp", QRect(144, 21, 36, 21));
    labelFor(Edit_temp, QStringLiteral("Температура воздуха, °С:"), px);
    Edit_tyresize3 = makeEdit(g3, "Edit_tyresize3", QRect(284, 21, 102, 21));
    labelFor(Edit_tyresize3, QStringLiteral("Маркировка шин:"), px);
    Edit_davlenie = makeEdit(g3, "Edit_davlenie", QRect(109, 48, 37, 21));
    labelFor(Edit_davlenie, QStringLiteral("Давление в шинах:"), px);
    Edit_h = makeEdit(g3, "Edit_h", QRect(266, 48, 36, 21));
    labelFor(Edit_h, QStringLiteral("Высота протектора:"), px);
    Edit_W3 = makeEdit(g3, "Edit_W3", QRect(32, 75, 60, 21));
    labelFor(Edit_W3, QStringLiteral("W:  "), px);
    Edit_K3 = makeEdit(g3, "Edit_K3", QRect(120, 75, 60, 21));
    labelFor(Edit_K3, QStringLiteral("K:  "), px);
    Edit_L3 = makeEdit(g3, "Edit_L3", QRect(210, 75, 60, 21));
    labelFor(Edit_L3, QStringLiteral("L:  "), px);

    sGroupBox4 = named(new QGroupBox(QStringLiteral("Пломбы"), t), "sGroupBox4", QRect(3, 251, 407, 50));
    auto* g4 = sGroupBox4;
    Edit_plomba_kod = makeEdit(g4, "Edit_plomba_kod", QRect(77, 20, 48, 21));
    labelFor(Edit_plomba_kod, QStringLiteral("Код пломбы:"), px);
    // Seal counts are digits only; changes to their text update the total once buildRemainingTabs
    // connects them.
    Edit_plomba_datchik = makeEdit(g4, "Edit_plomba_datchik", QRect(197, 20, 26, 21), 0, true);
    labelFor(Edit_plomba_datchik, QStringLiteral("На датчике:"), px);
    Edit_plomba_tach = makeEdit(g4, "Edit_plomba_tach", QRect(308, 20, 26, 21), 0, true);
    labelFor(Edit_plomba_tach, QStringLiteral("На тахографе:"), px);
    Edit_plomba_vsego = makeEdit(g4, "Edit_plomba_vsego", QRect(376, 20, 26, 21), 0, true);
    labelFor(Edit_plomba_vsego, QStringLiteral("Всего:"), px);
    // Read-only, because the total is written only by UpdateSealTotal.
    Edit_plomba_vsego->setReadOnly(true);
}

// Help sits at the left. At the right are pairs of buttons, or single wide ones, that share the
// same spot.
void TForm1::buildCommandButtons() {
    Help_Button = makeButton(this, "Help_Button", QStringLiteral("?"), QRect(9, 438, 28, 28));
    Help_Button->setFont(uiFont(20, true));
    Help_Button->setAccessibleName(QStringLiteral("О программе"));
    sLabelFX1 = plainLabel(this, "sLabelFX1", QStringLiteral("© ВЕЛМОР ORLIX, 2022"), QPoint(45, 449), 11);
    sLabelFX1->resize(153, 13);
    Write_Kalibr_Button =
        makeButton(this, "Write_Kalibr_Button", QStringLiteral("Записать данные"), QRect(212, 437, 208, 29));
    Write_Kalibr_Button->setFont(uiFont(15));
    // Read_GSM overlaps Prosmotr, Write_GSM overlaps Print, and Write_Kalibr overlaps akt;
    // sPageControl1Change shows only the current tab's buttons.
    Read_GSM_Button =
        makeButton(this, "Read_GSM_Button", QStringLiteral("Считать"), QRect(212, 438, 101, 28));
    Write_GSM_Button =
        makeButton(this, "Write_GSM_Button", QStringLiteral("Записать"), QRect(319, 438, 101, 28));
    Prosmotr_Button =
        makeButton(this, "Prosmotr_Button", QStringLiteral("Просмотр"), QRect(212, 438, 101, 28));
    Print_Button = makeButton(this, "Print_Button", QStringLiteral("Сохранить"), QRect(319, 438, 101, 28));
    akt_Button =
        makeButton(this, "akt_Button", QStringLiteral("Сформировать документ"), QRect(212, 437, 208, 29));
    // Lies just right of the client area: never seen, yet the last stop of the focus order.
    Button1 = makeButton(this, "Button1", QStringLiteral("Button1"), QRect(431, 312, 75, 25));
    // Hidden because the window opens on the first tab and the tab handler has not run for it.
    for (QPushButton* hidden : {Read_GSM_Button, Write_GSM_Button, Prosmotr_Button, Print_Button, akt_Button})
        hidden->setVisible(false);
}

void TForm1::buildFocusOrder() {
    // Parts of the order differ from the layout: the country list comes before the settings rows,
    // and the GSM tab starts at the server address.
    const QList<QWidget*> order = {
        Open_File_Button, Save_File_Button, Journal_Button, sComboBox_port, Search_Button,
        Write_Kalibr_Button, sPageControl1,
        // tab 0: the country comes first, then the rows
        sComboBox_country, sEdit_master_N, sEdit_skzi_fbu_num, sEdit_VIN, sEdit_VRN, sEdit_W, sEdit_L,
        sEdit_typeSize, sEdit_speed, MaskEdit_odometer, sDateEdit2, sComboBox1, sComboBox2,
        // tab 1
        Edit_IP, Edit_port, Edit_operator, Edit_int_send, Edit_int_save, Default_Button, sComboBox3,
        // tab 2
        sEdit1, Date_Edit2, Edit_skzi2, Edit_Tach2, Edit_VIN2, Edit_VRN2, Edit_w2, Edit_k2, Edit_l2,
        Edit_tyresize2, Edit_company, Edit_adress1, Edit_adress2, Edit_adress3, Edit_phone,
        // tab 3
        Edit_model, Edit_vlad, Edit_vlad_adress, Edit_year, Edit_VIN3, Edit_VRN3, Edit_odometer3, Edit_Tach3,
        Edit_skzi3, Edit_temp, Edit_davlenie, Edit_h, Edit_tyresize3, Edit_L3, Edit_W3, Edit_K3,
        Edit_plomba_vsego, Edit_plomba_datchik, Edit_plomba_tach, Edit_plomba_kod,
        // bottom
        Help_Button, Read_GSM_Button, Write_GSM_Button, Prosmotr_Button, Print_Button, akt_Button, Button1};
    // Links each widget to the next. The bound i + 1 < size stops at the last pair, so n widgets
    // make n − 1 links and a list of one makes none.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TForm1::runGuarded(const std::function<void()>& handler) {
    buildRemainingTabs(); // every handler may read or change the whole job
    // The window is passed as the parent for whatever runShowingErrors shows.
    runShowingErrors(this, handler);
}

void TForm1::connectGuarded(QObject* sender, void (TForm1::*handler)()) {
    // Each connection wraps the member function in runGuarded, so the tabs are complete before any
    // handler runs.
    auto run = [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); };
    // Tested as a button first, then as a list, an edit and a tab widget; a sender of any other
    // type gets no connection.
    if (auto* button = qobject_cast<QAbstractButton*>(sender))
        connect(button, &QAbstractButton::clicked, this, run);
    else if (auto* list = qobject_cast<QComboBox*>(sender))
        connect(list, &QComboBox::activated, this, run); // the user's choice only
    else if (auto* edit = qobject_cast<QLineEdit*>(sender))
        connect(edit, &QLineEdit::textChanged, this, run); // typing and text set by the program
    else if (auto* tabs = qobject_cast<QTabWidget*>(sender))
        connect(tabs, &QTabWidget::currentChanged, this, run);
}

// The handlers of the controls built with the window; those of the other tabs' controls are connected
// when they are built (buildRemainingTabs).
void TForm1::connectHandlers() {
    // A tab change also runs through runGuarded. Choosing a later tab before the queued build has
    // run therefore builds all tabs at that point, and buildRemainingTabs then shows the controls
    // of the page just opened.
    connectGuarded(sPageControl1, &TForm1::sPageControl1Change);
    connectGuarded(Help_Button, &TForm1::Help_ButtonClick);
    connectGuarded(Open_File_Button, &TForm1::Open_File_ButtonClick);
    connectGuarded(Save_File_Button, &TForm1::Save_File_ButtonClick);
    connectGuarded(Journal_Button, &TForm1::Journal_ButtonClick);
    connectGuarded(sComboBox_port, &TForm1::sComboBox_portChange);
    connectGuarded(Search_Button, &TForm1::Search_ButtonClick);
    connectGuarded(Write_Kalibr_Button, &TForm1::Write_Kalibr_ButtonClick);
    connectGuarded(Read_GSM_Button, &TForm1::Read_GSM_ButtonClick);
    connectGuarded(Write_GSM_Button, &TForm1::Write_GSM_ButtonClick);
    connectGuarded(Prosmotr_Button, &TForm1::Prosmotr_ButtonClick);
    connectGuarded(Print_Button, &TForm1::Print_ButtonClick);
    connectGuarded(Button1, &TForm1::Button1Click);
    connectGuarded(akt_Button, &TForm1::akt_ButtonClick);
}

void TForm1::sPageControl1Change() {
    // Exactly one group of bottom buttons stays visible. Example: tab 2 shows Prosmotr and Print,
    // hides the others, and fills the sticker fields; tabs 0 and 1 fill nothing.
    const int tab = sPageControl1->currentIndex();
    Write_Kalibr_Button->setVisible(tab == 0);
    Read_GSM_Button->setVisible(tab == 1);
    Write_GSM_Button->setVisible(tab == 1);
    Prosmotr_Button->setVisible(tab == 2);
    Print_Button->setVisible(tab == 2);
    akt_Button->setVisible(tab == 3);
    if (tab == 2)
        FillStickerTab();
    else if (tab == 3) {
        FillCertificateTab();
        // The technician types here before pressing: the word processor starts meanwhile.
        office::warmUpWordServer();
    }
}

void TForm1::Help_ButtonClick() {
    platform::showMessage(this, aboutText(), QStringLiteral("О программе"), platform::MessageIcon::None);
}

void TForm1::FillStickerTab() {
    // Takes the job from currentJob, lets job::fillStickerTab complete it with today's date, and
    // hands it back to showJob marked as changed.
    job::Job job = currentJob();
    job::fillStickerTab(job, platform::today());
    showJob(job, JobChanges::Changed);
}

void TForm1::FillCertificateTab() {
    // Same round trip as the sticker tab, without a date.
    job::Job job = currentJob();
    job::fillCertificateTab(job);
    showJob(job, JobChanges::Changed);
}

void TForm1::UpdateSealTotal() {
    // Recomputed from the current text of both seal edits on every change of either; what empty or
    // non-numeric text gives is up to job::sealTotal.
    Edit_plomba_vsego->setText(job::sealTotal(Edit_plomba_datchik->text(), Edit_plomba_tach->text()));
}

void TForm1::Edit_plomba_datchikChange() {
    UpdateSealTotal();
}

void TForm1::Edit_plomba_tachChange() {
    UpdateSealTotal();
}

} // namespace kalibr::app
