// Device search and the tachograph's identity.
#include "tform1.h"

#include "core/captions.h"
#include "device/search.h"
#include "platform/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kalibr::app {

namespace {

const QString kNothingFoundText = QStringLiteral("       ");
const QString kSearchEntry = QStringLiteral("Найти устр-во");

// The hourglass for the length of the scan; put back before a message box asks for a click.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore() {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }

private:
    bool on_ = true;
};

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
    const DeviceOperation operation(*this);
    if (!operation)
        return;
    sComboBox_port->clear();
    setPortListText(device::searchingText());
    SearchDevice();
}

void TForm1::sComboBox_portChange() {
    const DeviceOperation operation(*this);
    if (!operation)
        return;
    if (portListText() == kSearchEntry) {
        sComboBox_port->clear();
        setPortListText(device::searchingText());
        SearchDevice();
    }
    SelectPortFromList();
}

void TForm1::SelectPortFromList() {
    const QString entry = sComboBox_port->currentIndex() >= 0 ? sComboBox_port->currentText() : QString();
    SelectedPortIndex = device::SelectPortFromList(entry, SelectedPortIndex);
}

void TForm1::SearchDevice() {
    sComboBox_port->clear();
    setPortListText(QString());
    WaitCursor cursor;
    setPortListText(device::searchingText());

    device::SearchEvents events;
    events.portOpenFailed = [this](const device::PortStatus& port) {
        platform::showMessage(this, device::portOpenErrorMessage(port), core::attentionCaption());
    };
    const device::SearchResult result = device::searchTachograph(events);

    cursor.restore();
    if (result.foundIndex) {
        sComboBox_port->addItem(device::portListEntry(*result.foundIndex));
        sComboBox_port->setCurrentIndex(-1); // adding to an empty list selects; the box comes first
        platform::showMessage(this, device::deviceFoundText(), core::attentionCaption());
        sComboBox_port->setCurrentIndex(0);
    } else {
        platform::showMessage(this, device::deviceNotFoundMessage(result), core::attentionCaption());
        setPortListText(kNothingFoundText);
    }
    sComboBox_port->addItem(kSearchEntry);
    if (!result.foundIndex)
        sComboBox_port->setCurrentIndex(-1);

    SelectPortFromList();
    // Without a tachograph there is nobody to ask: the labels and the list number stay as they are.
    // A search that found one is journalled with the identity just read.
    if (result.foundIndex) {
        const device::IdentityResult identityRead = ReadDeviceIdentity();
        reportJournalFailure(keepRecord(journal::searchRecord(result, identityRead, lastIdentity)));
    }
}

device::IdentityResult TForm1::ReadDeviceIdentity() {
    const device::IdentityResult result = device::readIdentity(SelectedPortIndex);
    // Found but not read (the port refused, the reply not whole): why, and the labels keep the last
    // identity that did come whole.
    for (const QString& text : journal::identityReportTexts(result))
        platform::showMessage(this, text, core::attentionCaption());
    if (!result.identity)
        return result;
    lastIdentity = journal::identitySeen(*result.identity);
    sLabel_tach_num->setText(device::tachographNumberText(*result.identity));
    sLabel_tach_num->adjustSize();
    sLabel_nkm_num->setText(lastIdentity.skziBlockNumber);
    sLabel_nkm_num->adjustSize();
    if (const auto listNumber = device::SkziListNumber(sLabel_nkm_num->text()))
        sEdit_skzi_fbu_num->setText(*listNumber);
    return result;
}

} // namespace kalibr::app
