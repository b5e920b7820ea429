/*
 * Shows the shared database's connection setting and this station's name, each filled in from what
 * is kept now, and stores them when OK is pressed. OK runs keep(), which stores the setting first
 * and the name second and shows the first refusal in a warning box. After a refusal the dialog
 * stays open, so the value can be corrected in place. A refused name leaves the setting already
 * stored. Cancel closes the dialog without storing anything.
 */
#include "sharedjournaldialog.h"

#include "core/captions.h"
#include "journal/station.h"
#include "platform/messages.h"
#include "records/setting.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalibr::app {

SharedJournalDialog::SharedJournalDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SharedJournalDialog"));
    setWindowTitle(QStringLiteral("Общий журнал"));
    databaseEdit = new QLineEdit(this);
    databaseEdit->setObjectName(QStringLiteral("databaseEdit"));
    databaseEdit->setAccessibleName(QStringLiteral("База данных"));
    databaseEdit->setPlaceholderText(
        QStringLiteral("host=сервер dbname=kalibr user=станция, или имя службы"));
    databaseEdit->setMinimumWidth(360);
    const auto setting = records::databaseSetting();
    // When no setting is kept, the field starts empty, which the hint below explains as this
    // station's journal only.
    databaseEdit->setText(setting ? *setting : QString());
    stationEdit = new QLineEdit(this);
    stationEdit->setObjectName(QStringLiteral("stationEdit"));
    stationEdit->setAccessibleName(QStringLiteral("Имя станции"));
    stationEdit->setPlaceholderText(journal::hostName());
    stationEdit->setMaxLength(100);
    stationEdit->setText(journal::namedStation());

    auto* hint = new QLabel(QStringLiteral("Пароль здесь не указывается: он берётся из файла ~/.pgpass.\n"
                                           "Пустая строка подключения — только журнал этой станции."),
                            this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("База данных:"), databaseEdit);
    form->addRow(QStringLiteral("Имя станции:"), stationEdit);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = box->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setAccessibleName(QStringLiteral("OK"));
    cancelButton = box->button(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setText(QStringLiteral("Отмена"));
    cancelButton->setAccessibleName(QStringLiteral("Отмена"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(box);
    // OK does not close the dialog by itself: it is accepted only when keep() returns true.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (keep())
            accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool SharedJournalDialog::keep() {
    if (auto kept = records::setDatabaseSetting(databaseEdit->text()); !kept) {
        // The station name is not looked at once the setting is refused.
        platform::showMessage(this, kept.error(), core::attentionCaption(), platform::MessageIcon::Warning);
        return false;
    }
    if (auto named = journal::nameStation(stationEdit->text()); !named) {
        platform::showMessage(this, named.error(), core::attentionCaption(), platform::MessageIcon::Warning);
        return false;
    }
    // The workshop's own sslmode is kept, and what it leaves unprotected said.
    if (const QString unprotected = records::unprotectedBySetting(databaseEdit->text());
        !unprotected.isEmpty())
        platform::showMessage(this, unprotected, core::attentionCaption(), platform::MessageIcon::Warning);
    // The warning about an unprotected connection does not stop keeping: true is still returned
    // after it has been shown.
    return true;
}

} // namespace kalibr::app
