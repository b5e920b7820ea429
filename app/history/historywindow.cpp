/*
 * Builds the history dialog as a tab widget of HistoryView pages, with a stacked widget in the
 * bottom row whose page follows the current tab, so each view's own buttons stand there only while
 * that view is shown. The constructor makes the records view and the "Сроки" view, keeps the
 * records view's controls as the window's own members, and ties the two search fields together.
 * Window-wide calls (reload, busy, setOpeningAllowed, a change of the shared journal) go to every
 * view in views_, in the order the views were added. A view's jobOpened accepts, and so closes,
 * the dialog.
 */
#include "historywindow.h"

#include "auditdialog.h"
#include "sharedjournaldialog.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kalibr::app {

QString HistoryWindow::caption() {
    return QStringLiteral("Журнал работ");
}

HistoryWindow::HistoryWindow(QWidget* parent, std::function<void(const QStringList&)> openJob,
                             std::function<void()> settingsChanged)
    : QDialog(parent), settingsChanged_(std::move(settingsChanged)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(caption());
    resize(980, 440); // the seven columns of the records side by side

    views = new QTabWidget(this);
    views->setObjectName(QStringLiteral("historyViews"));
    views->setAccessibleName(caption());
    views->setDocumentMode(true);
    views->setTabBarAutoHide(true);
    actions_ = new QStackedWidget(this);
    // The stack gets exactly one page for each tab, in the same order (see addView), so tab i
    // shows page i; a view added without its page would put the next view's buttons under the
    // wrong tab.
    connect(views, &QTabWidget::currentChanged, actions_, &QStackedWidget::setCurrentIndex);

    records = new RecordsView(views, openJob);
    searchEdit = records->searchEdit;
    periodList = records->periodList;
    fromDate = records->fromDate;
    toDate = records->toDate;
    recordsView = records->recordsView;
    sourceLabel = records->sourceLabel;
    openJobButton = records->openJobButton;
    // Passed on so that whoever waits on the window hears when the records view has filled its
    // list anew.
    connect(records, &RecordsView::listed, this, &HistoryWindow::listed);
    addView(records);
    due = new DueView(views, std::move(openJob));
    addView(due);
    // One search for both views: what is typed in one is typed in the other.
    connect(searchEdit, &QLineEdit::textChanged, due, &DueView::setSearchText);
    // The comparison means the records' field is written only when its text differs, so once both
    // fields agree they stop setting each other.
    connect(due->searchEdit, &QLineEdit::textChanged, searchEdit, [this](const QString& text) {
        if (searchEdit->text() != text)
            searchEdit->setText(text);
    });

    sharedJournalButton = new QPushButton(QStringLiteral("Общий журнал…"), this);
    sharedJournalButton->setObjectName(QStringLiteral("sharedJournalButton"));
    sharedJournalButton->setAccessibleName(QStringLiteral("Общий журнал…"));
    // Buttons in a dialog take Enter by default; without this, Enter would press "Общий журнал…"
    // rather than the records view's default "Открыть задание".
    sharedJournalButton->setAutoDefault(false);
    auditButton = new QPushButton(QStringLiteral("Для проверки…"), this);
    auditButton->setObjectName(QStringLiteral("auditButton"));
    auditButton->setAccessibleName(QStringLiteral("Для проверки…"));
    auditButton->setToolTip(
        QStringLiteral("Записи за период, заключения и задания в папке для проверяющего"));
    auditButton->setAutoDefault(false);
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(QStringLiteral("Закрыть"));
    closeButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sharedJournalButton);
    buttons->addWidget(auditButton);
    buttons->addStretch(1);
    buttons->addWidget(actions_);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(views, 1);
    layout->addLayout(buttons);
    // openJobButton belongs to the records view but sits in the bottom row, so the focus goes from
    // it to "Закрыть", then on to the two buttons on the left.
    setTabOrder(openJobButton, closeButton);
    setTabOrder(closeButton, sharedJournalButton);
    setTabOrder(sharedJournalButton, auditButton);

    connect(sharedJournalButton, &QPushButton::clicked, this, &HistoryWindow::editSharedJournal);
    connect(auditButton, &QPushButton::clicked, this, &HistoryWindow::makeAuditFolder);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    searchEdit->setFocus();
}

void HistoryWindow::addView(HistoryView* view) {
    views_.push_back(view);
    QWidget* actions = view->actions();
    // A view without its own buttons still gets an empty page, which keeps the stack's indices in
    // step with the tabs'.
    actions_->addWidget(actions ? actions : new QWidget(actions_));
    // The records view hides its buttons when it makes them; they are shown once they have their
    // place in the stack.
    if (actions)
        actions->show();
    views->addTab(view, view->title());
    connect(view, &HistoryView::jobOpened, this, &QDialog::accept);
}

bool HistoryWindow::busy() const {
    // True as soon as any view reports work under way; with no views it is false.
    return std::any_of(views_.begin(), views_.end(), [](const HistoryView* view) { return view->busy(); });
}

void HistoryWindow::reload() {
    for (HistoryView* view : views_)
        view->reload();
}

void HistoryWindow::setOpeningAllowed(bool allowed) {
    for (HistoryView* view : views_)
        view->setOpeningAllowed(allowed);
}

void HistoryWindow::editSharedJournal() {
    auto* dialog = new SharedJournalDialog(this);
    // The dialog is freed when it closes, so each click makes a fresh one, and open() returns at
    // once without blocking.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // settingsChanged_ may be empty; when it is set, it runs before the views reload, and each
        // view's sharedJournalChanged follows in the order the views were added.
        if (settingsChanged_)
            settingsChanged_();
        for (HistoryView* view : views_)
            view->sharedJournalChanged();
    });
    dialog->open();
}

void HistoryWindow::makeAuditFolder() {
    // Its work runs off the window's thread in a process of its own; the dialog goes with the window,
    // and a folder under way is then stopped.
    auto* dialog = new AuditDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace kalibr::app
