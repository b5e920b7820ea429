// The window as a view of the job: its controls written into a job::Job and a job shown in them.
// The binding below says which control holds which line of the settings file; the file's format says
// only how each line's value is written (settings::valueKind). Every command reads the job from here and
// derives its inputs in job/, as the command line does from a file.
#include "tform1.h"

#include "core/strtoint.h"
#include "widgets.h"

#include <QComboBox>
#include <QLineEdit>

#include <stdexcept>

namespace kalibr::app {

namespace {

using settings::ValueKind;

template <class W> W* controlOfKind(QWidget* widget) {
    auto* control = qobject_cast<W*>(widget);
    if (!control)
        throw std::logic_error("job: control " + widget->objectName().toStdString() +
                               " is not of the kind its line needs");
    return control;
}

QString valueOf(QWidget* control, ValueKind kind) {
    switch (kind) {
    case ValueKind::Text:
        return controlOfKind<QLineEdit>(control)->text();
    case ValueKind::MaskedText:
        return controlOfKind<TMaskEdit>(control)->maskedText();
    case ValueKind::Index:
        return QString::number(controlOfKind<QComboBox>(control)->currentIndex());
    case ValueKind::ItemText: {
        auto* list = controlOfKind<QComboBox>(control);
        return list->currentIndex() < 0 ? QString() : list->itemText(list->currentIndex());
    }
    }
    return {};
}

// Selecting from the program: QComboBox raises `activated` (the window's change event) only for
// the user's choice, so none of these selections runs a change handler.
void select(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void apply(QWidget* control, ValueKind kind, const QString& value) {
    switch (kind) {
    case ValueKind::Text:
        // Raises the edit's change event as typing does: the seal counts recompute the total.
        controlOfKind<QLineEdit>(control)->setText(value);
        break;
    case ValueKind::MaskedText:
        controlOfKind<TMaskEdit>(control)->setMaskedText(value);
        break;
    case ValueKind::Index:
        select(controlOfKind<QComboBox>(control), core::tryStrToInt(value).value_or(-1));
        break;
    case ValueKind::ItemText: {
        auto* list = controlOfKind<QComboBox>(control);
        int index = -1; // the first item equal to the text, with case
        for (int i = 0; i < list->count() && index < 0; ++i)
            index = list->itemText(i) == value ? i : -1;
        select(list, index);
        break;
    }
    }
}

ValueKind kindOf(int line) {
    return settings::valueKind(static_cast<job::Line>(line));
}

} // namespace

std::array<QWidget*, settings::kLineCount> TForm1::lineControls() const {
    const_cast<TForm1*>(this)->buildRemainingTabs(); // the job's controls are on every tab
    struct Binding {
        job::Line line;
        QWidget* control;
    };
    // The window's controls of the file's lines, in the file's order.
    const Binding bindings[] = {
        {job::Vin, sEdit_VIN},
        {job::Vrn, sEdit_VRN},
        {job::CountryIndex, sComboBox_country},
        {job::W, sEdit_W},
        {job::L, sEdit_L},
        {job::TyreSize, sEdit_typeSize},
        {job::Speed, sEdit_speed},
        {job::Odometer, MaskEdit_odometer},
        {job::NextCalibration, sDateEdit2},
        {job::TimeShiftHours, sComboBox1},
        {job::TimeShiftMinutes, sComboBox2},
        {job::OperatorIndex, sComboBox3},
        {job::ConnectionString, Edit_operator},
        {job::ServerAddress, Edit_IP},
        {job::ServerPort, Edit_port},
        {job::TransferInterval, Edit_int_send},
        {job::StorageInterval, Edit_int_save},
        {job::WorkshopNumber, sEdit_master_N}, // opening puts the stamp into sEdit1 just before it
        {job::Company, Edit_company},
        {job::Address1, Edit_adress1},
        {job::Address2, Edit_adress2},
        {job::Address3, Edit_adress3},
        {job::Phone, Edit_phone},
        {job::StickerDate, Date_Edit2},
        {job::StickerVin, Edit_VIN2},
        {job::StickerVrn, Edit_VRN2},
        {job::StickerTachograph, Edit_Tach2},
        {job::StickerSkzi, Edit_skzi2},
        {job::StickerW, Edit_w2},
        {job::StickerK, Edit_k2},
        {job::StickerL, Edit_l2},
        {job::StickerTyreSize, Edit_tyresize2},
        {job::VehicleModel, Edit_model},
        {job::VehicleYear, Edit_year},
        {job::Owner, Edit_vlad},
        {job::OwnerAddress, Edit_vlad_adress},
        {job::CertificateVin, Edit_VIN3},
        {job::CertificateVrn, Edit_VRN3},
        {job::CertificateOdometer, Edit_odometer3},
        {job::CertificateTachograph, Edit_Tach3},
        {job::CertificateSkzi, Edit_skzi3},
        {job::Temperature, Edit_temp},
        {job::CertificateTyreSize, Edit_tyresize3},
        {job::Pressure, Edit_davlenie},
        {job::Tread, Edit_h},
        {job::CertificateW, Edit_W3},
        {job::CertificateK, Edit_K3},
        {job::CertificateL, Edit_L3},
        {job::SealCode, Edit_plomba_kod},
        {job::SealsSensor, Edit_plomba_datchik},
        {job::SealsTachograph, Edit_plomba_tach},
    };
    static_assert(sizeof(bindings) / sizeof(bindings[0]) == settings::kLineCount,
                  "one control for each line of the file");
    std::array<QWidget*, settings::kLineCount> controls{};
    for (int i = 0; i < settings::kLineCount; ++i) {
        const Binding& binding = bindings[i];
        if (binding.line != i)
            throw std::logic_error("job: the window's controls are not bound in the file's order");
        controls[static_cast<std::size_t>(i)] = binding.control;
    }
    return controls;
}

QWidget* TForm1::lineControl(int line) const {
    return lineControls().at(static_cast<std::size_t>(line));
}

job::Job TForm1::currentJob() const {
    const_cast<TForm1*>(this)->buildRemainingTabs(); // the job's controls are on every tab
    job::Job job;
    const auto controls = lineControls();
    for (int line = 0; line < settings::kLineCount; ++line)
        job.lines[static_cast<std::size_t>(line)] =
            valueOf(controls[static_cast<std::size_t>(line)], kindOf(line));
    job.stamp = sEdit1->text();
    job.skziListNumber = sEdit_skzi_fbu_num->text();
    job.sealsTotal = Edit_plomba_vsego->text();
    return job;
}

void TForm1::showJob(const job::Job& job, JobChanges changes) {
    buildRemainingTabs(); // the job's controls are on every tab
    const auto controls = lineControls();
    const bool all = changes == JobChanges::All;
    auto setText = [all](QLineEdit* edit, const QString& text) {
        if (all || edit->text() != text)
            edit->setText(text);
    };
    setText(sEdit_skzi_fbu_num, job.skziListNumber);
    for (int line = 0; line < settings::kLineCount; ++line) {
        const auto at = static_cast<std::size_t>(line);
        // The sticker's stamp takes its value just before the workshop number, as opening always did.
        if (line == job::WorkshopNumber)
            setText(sEdit1, job.stamp);
        if (all || valueOf(controls[at], kindOf(line)) != job.lines[at])
            apply(controls[at], kindOf(line), job.lines[at]);
    }
}

} // namespace kalibr::app
