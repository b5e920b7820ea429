// Device search and the tachograph's identity.
#include "tform1.h"

#include "core/captions.h"
#include "platform/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kalibr {

namespace {

const QString kSearchingText = QStringLiteral("Поиск......");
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
    setPortListText(kSearchingText);
    SearchDevice();
}

void TForm1::sComboBox_portChange() {
    const DeviceOperation operation(*this);
    if (!operation)
        return;
    if (portListText() == kSearchEntry) {
        sComboBox_port->clear();
        setPortListText(kSearchingText);
        SearchDevice();
    }
    SelectPortFromList();
}

void TForm1::SelectPortFromList() {
    const QString entry = sComboBox_port->currentIndex() >= 0 ? sComboBox_port->currentText() : QString();
    deviceLink.SelectedPortIndex = device::SelectPortFromList(entry, deviceLink.SelectedPortIndex);
}

void TForm1::SearchDevice() {
    sComboBox_port->clear();
    setPortListText(QString());
    WaitCursor cursor;
    setPortListText(kSearchingText);

    auto& link = deviceLink;
    bool found = false;
    for (int index = 0; index < platform::LastPortNumber && !found; ++index) {
        // An absent port costs only this failed open, and says nothing.
        if (!link.OpenPortQuietly(index))
            continue;
        link.ClosePort();
        link.OpenDevicePort(index);
        device::BuildEmptyRequest(link.ProbeBuffer, device::ProbeCommand);
        link.WritePort(link.ProbeBuffer.data(), device::ProbeRequestBytes);
        link.ProbeBuffer.fill(0);
        link.Delay(device::ProbeWait);
        link.ReadPort(link.ProbeBuffer.data(), device::ProbeReplyBytes);
        link.ClosePort();
        if (!device::IsDeviceReply(link.ProbeBuffer))
            continue;

        sComboBox_port->addItem(device::PortListEntry(index));
        sComboBox_port->setCurrentIndex(-1); // adding to an empty list selects; the box comes first
        cursor.restore();
        platform::showMessage(this, device::DeviceFoundText(), core::AttentionCaption());
        sComboBox_port->setCurrentIndex(0);
        found = true;
    }
    if (!found) {
        cursor.restore();
        platform::showMessage(this, device::DeviceNotFoundText(), core::AttentionCaption());
        setPortListText(kNothingFoundText);
    }
    sComboBox_port->addItem(kSearchEntry);
    if (!found)
        sComboBox_port->setCurrentIndex(-1);

    SelectPortFromList();
    ReadDeviceIdentity();
}

void TForm1::ReadDeviceIdentity() {
    auto& link = deviceLink;
    link.OpenDevicePort(link.SelectedPortIndex);
    link.FrameBuffer.fill(0);
    device::BuildEmptyRequest(link.FrameBuffer, device::IdentityCommand);
    link.WritePort(link.FrameBuffer.data(), device::IdentityRequestBytes);
    link.FrameBuffer.fill(0);
    link.IdentityArea.fill(0);
    link.Delay(device::IdentityWait);
    link.ReadPort(link.IdentityArea.data(), device::IdentityReplyBytes);
    link.ClosePort();

    const device::TDeviceIdentity identity = device::DecodeDeviceIdentity(link.IdentityArea);
    sLabel_tach_num->setText(device::TachographNumberText(identity));
    sLabel_tach_num->adjustSize();
    sLabel_nkm_num->setText(device::SkziNumberText(identity));
    sLabel_nkm_num->adjustSize();
    if (const auto listNumber = device::SkziListNumber(sLabel_nkm_num->text()))
        sEdit_skzi_fbu_num->setText(*listNumber);
}

} // namespace kalibr
