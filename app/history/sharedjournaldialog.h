#pragma once
// "Общий журнал…": the database the station sends its records to and the station's name.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kalibr::app {

class SharedJournalDialog : public QDialog {
    Q_OBJECT
public:
    explicit SharedJournalDialog(QWidget* parent);

    QLineEdit* databaseEdit;
    QLineEdit* stationEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

    // Keeps both; a refusal is shown in a box and the dialog stays open. True when kept.
    bool keep();
};

} // namespace kalibr::app
