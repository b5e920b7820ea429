// Device search and the tachograph's identity.
#include "tform1.h"

#include "device/search.h"
#include "operations/deviceoperations.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kalibr::app {

namespace {

const QString kNothingFoundText = QStringLiteral("       ");
const QString kSearchEntry = QStringLiteral("Найти устр-во");

} // namespace

QString TForm1::portListText() const {
    return sComboBox_port->currentIndex() >= 0 ? sComboBox_port->currentText()
                                               : sComboBox_port->placeholderText();
}

void TForm1::setPortListText(const QString& text) {
    sComboBox_port->setCurrentIndex(-1);
    sComboBox_port->setPlaceholderText(text);
}

void TForm1::Search_ButtonClick() {
    if (operationRunning())
        return;
    SearchDevice();
}

void TForm1::sComboBox_portChange() {
    if (operationRunning())
        return;
    // "Найти устр-во" searches again; the port list is read when the search has listed what it found.
    if (portListText() == kSearchEntry) {
        SearchDevice();
        return;
    }
    SelectPortFromList();
}

void TForm1::SelectPortFromList() {
    const QString entry = sComboBox_port->currentIndex() >= 0 ? sComboBox_port->currentText() : QString();
    SelectedPortIndex = device::SelectPortFromList(entry, SelectedPortIndex);
}

void TForm1::SearchDevice() {
    sComboBox_port->clear();
    setPortListText(device::searchingText());
    runOperation(
        [lastSearch = lastIdentity](const platform::StopToken& stop) {
            return operations::search({std::nullopt, lastSearch}, stop);
        },
        [this](const operations::Outcome& outcome) { showSearchOutcome(outcome); }, true);
}

void TForm1::showSearchOutcome(const operations::Outcome& outcome) {
    if (outcome.status == operations::Status::Stopped)
        return; // the program ends
    // After the boxes, which the technician saw with the list still saying "Поиск......": the list, the
    // port and the identity.
    if (outcome.foundPort) {
        sComboBox_port->addItem(device::portListEntry(*outcome.foundPort));
        sComboBox_port->setCurrentIndex(0);
    } else {
        setPortListText(kNothingFoundText);
    }
    sComboBox_port->addItem(kSearchEntry);
    if (!outcome.foundPort)
        sComboBox_port->setCurrentIndex(-1);
    SelectPortFromList();
    // Found but not read (the port refused, the reply not whole): the labels keep the last identity
    // that did come whole, and the list number what it held.
    if (!outcome.identity)
        return;
    lastIdentity = journal::identitySeen(*outcome.identity);
    sLabel_tach_num->setText(device::tachographNumberText(*outcome.identity));
    sLabel_tach_num->adjustSize();
    sLabel_nkm_num->setText(lastIdentity.skziBlockNumber);
    sLabel_nkm_num->adjustSize();
    if (outcome.skziListNumber)
        sEdit_skzi_fbu_num->setText(*outcome.skziListNumber);
}

} // namespace kalibr::app
