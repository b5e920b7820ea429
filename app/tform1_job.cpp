// The window as a view of the job: its controls written into a job::Job and a job shown in them.
// The settings file's table of lines says which control holds which line; every command reads the
// job from here and derives its inputs in job/, as the command line does from a file.
#include "tform1.h"

#include "core/strtoint.h"
#include "widgets.h"

#include <QComboBox>
#include <QLineEdit>

#include <stdexcept>

namespace kalibr::app {

namespace {

using settings::LineEntry;
using settings::ValueKind;

template <class W> W* controlOfKind(QWidget* widget, const LineEntry& entry) {
    auto* control = qobject_cast<W*>(widget);
    if (!control)
        throw std::logic_error(std::string("job: control ") + entry.control +
                               " is not of the kind its line needs");
    return control;
}

QString valueOf(QWidget* control, const LineEntry& entry) {
    switch (entry.kind) {
    case ValueKind::Text:
        return controlOfKind<QLineEdit>(control, entry)->text();
    case ValueKind::MaskedText:
        return controlOfKind<TMaskEdit>(control, entry)->maskedText();
    case ValueKind::Index:
        return QString::number(controlOfKind<QComboBox>(control, entry)->currentIndex());
    case ValueKind::ItemText: {
        auto* list = controlOfKind<QComboBox>(control, entry);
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

void apply(QWidget* control, const LineEntry& entry, const QString& value) {
    switch (entry.kind) {
    case ValueKind::Text:
        // Raises the edit's change event as typing does: the seal counts recompute the total.
        controlOfKind<QLineEdit>(control, entry)->setText(value);
        break;
    case ValueKind::MaskedText:
        controlOfKind<TMaskEdit>(control, entry)->setMaskedText(value);
        break;
    case ValueKind::Index:
        select(controlOfKind<QComboBox>(control, entry), core::tryStrToInt(value).value_or(-1));
        break;
    case ValueKind::ItemText: {
        auto* list = controlOfKind<QComboBox>(control, entry);
        int index = -1; // the first item equal to the text, with case
        for (int i = 0; i < list->count() && index < 0; ++i)
            index = list->itemText(i) == value ? i : -1;
        select(list, index);
        break;
    }
    }
}

} // namespace

QWidget* TForm1::lineControl(int line) const {
    const_cast<TForm1*>(this)->buildRemainingTabs(); // the job's controls are on every tab
    const LineEntry& entry = settings::lines().at(static_cast<std::size_t>(line));
    auto* widget = findChild<QWidget*>(QString::fromLatin1(entry.control));
    if (!widget)
        throw std::logic_error(std::string("job: the window has no control ") + entry.control);
    return widget;
}

job::Job TForm1::currentJob() const {
    const_cast<TForm1*>(this)->buildRemainingTabs(); // the job's controls are on every tab
    job::Job job;
    for (const LineEntry& entry : settings::lines())
        job.lines[static_cast<std::size_t>(entry.line)] = valueOf(lineControl(entry.line), entry);
    job.stamp = sEdit1->text();
    job.skziListNumber = sEdit_skzi_fbu_num->text();
    job.sealsTotal = Edit_plomba_vsego->text();
    return job;
}

void TForm1::showJob(const job::Job& job, JobChanges changes) {
    buildRemainingTabs(); // the job's controls are on every tab
    // The controls are all found first, so that a fault in the table shows before anything changes.
    std::array<QWidget*, settings::kLineCount> controls{};
    for (const LineEntry& entry : settings::lines())
        controls[static_cast<std::size_t>(entry.line)] = lineControl(entry.line);

    const bool all = changes == JobChanges::All;
    auto setText = [all](QLineEdit* edit, const QString& text) {
        if (all || edit->text() != text)
            edit->setText(text);
    };
    setText(sEdit_skzi_fbu_num, job.skziListNumber);
    for (const LineEntry& entry : settings::lines()) {
        const auto line = static_cast<std::size_t>(entry.line);
        // The sticker's stamp takes its value just before the workshop number, as opening always did.
        if (entry.line == job::WorkshopNumber)
            setText(sEdit1, job.stamp);
        if (all || valueOf(controls[line], entry) != job.lines[line])
            apply(controls[line], entry, job.lines[line]);
    }
}

} // namespace kalibr::app
