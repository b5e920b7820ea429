// The settings file: a whole job in 51 lines. The format itself, with its one table of
// lines, is in settings/settings_file.h; here the two tool buttons put it to work on the window's controls.
#include "tform1.h"

#include "core/captions.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "settings/settings_file.h"
#include "settings/settings_io.h"
#include "widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

#include <optional>
#include <stdexcept>

namespace kalibr::app {

namespace {

using settings::LineEntry;
using settings::ValueKind;

// One line of the table with its controls found in the window.
struct BoundLine {
    const LineEntry* entry = nullptr;
    QWidget* control = nullptr;
    QLineEdit* readFirst = nullptr;
};

QWidget* findControl(const TForm1& form, const char* name) {
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
    if (!widget)
        throw std::logic_error(std::string("settings file: the window has no control ") + name);
    return widget;
}

template <class W> W* controlOfKind(QWidget* widget, const LineEntry& entry) {
    auto* control = qobject_cast<W*>(widget);
    if (!control)
        throw std::logic_error(std::string("settings file: control ") + entry.control +
                               " is not of the kind its line needs");
    return control;
}

void checkKind(QWidget* widget, const LineEntry& entry) {
    switch (entry.kind) {
    case ValueKind::Text:
        controlOfKind<QLineEdit>(widget, entry);
        break;
    case ValueKind::MaskedText:
        controlOfKind<TMaskEdit>(widget, entry);
        break;
    case ValueKind::Index:
    case ValueKind::ItemText:
        controlOfKind<QComboBox>(widget, entry);
        break;
    }
}

// Finds the controls of all 51 lines, so that a fault in the table shows before anything is read or
// changed.
std::array<BoundLine, settings::kLineCount> bindLines(const TForm1& form) {
    std::array<BoundLine, settings::kLineCount> bound;
    for (const LineEntry& entry : settings::lines()) {
        BoundLine& b = bound[static_cast<std::size_t>(entry.line)];
        b.entry = &entry;
        b.control = findControl(form, entry.control);
        checkKind(b.control, entry);
        if (entry.readFirst)
            b.readFirst = controlOfKind<QLineEdit>(findControl(form, entry.readFirst), entry);
    }
    return bound;
}

QString valueOf(const BoundLine& b) {
    switch (b.entry->kind) {
    case ValueKind::Text:
        return static_cast<QLineEdit*>(b.control)->text();
    case ValueKind::MaskedText:
        return static_cast<TMaskEdit*>(b.control)->maskedText();
    case ValueKind::Index:
        return QString::number(static_cast<QComboBox*>(b.control)->currentIndex());
    case ValueKind::ItemText: {
        auto* list = static_cast<QComboBox*>(b.control);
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

int firstItemEqualTo(const QComboBox* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i) == text) // exact, with case
            return i;
    }
    return -1;
}

void apply(const BoundLine& b, const QString& value) {
    if (b.readFirst)
        b.readFirst->setText(value);
    switch (b.entry->kind) {
    case ValueKind::Text:
        // Raises the edit's change event as typing does: the seal counts recompute the total.
        static_cast<QLineEdit*>(b.control)->setText(value);
        break;
    case ValueKind::MaskedText:
        static_cast<TMaskEdit*>(b.control)->setMaskedText(value);
        break;
    case ValueKind::Index:
        // check() has made sure the line is a whole number.
        select(static_cast<QComboBox*>(b.control), core::tryStrToInt(value).value_or(-1));
        break;
    case ValueKind::ItemText: {
        auto* list = static_cast<QComboBox*>(b.control);
        select(list, firstItemEqualTo(list, value));
        break;
    }
    }
}

// How a message names a control: its label as the technician reads it, without the colon.
QString fieldName(const QWidget* control) {
    QString name = control->accessibleName();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.isEmpty() ? control->objectName() : name;
}

// Why a value cannot go into the file, or nothing: a line break would shift every line after it, a
// character outside Windows-1251 would come back as "?".
std::optional<QString> unsavableValue(const BoundLine& b, const QString& value) {
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n')
            return QStringLiteral("В поле «%1» есть перевод строки, а в файле настроек каждое поле занимает "
                                  "одну строку. Уберите его из поля; файл не сохранён.")
                .arg(fieldName(b.control));
    }
    const QString character = core::firstCharacterOutsideCp1251(value);
    if (!character.isEmpty())
        return core::outsideCp1251Message(fieldName(b.control), character);
    return std::nullopt;
}

} // namespace

void TForm1::Save_File_ButtonClick() {
    // The values as they are at the click, before any dialog is shown.
    const auto bound = bindLines(*this);
    QStringList values;
    values.reserve(settings::kLineCount);
    for (const BoundLine& b : bound) {
        values << valueOf(b);
        // A value the file cannot hold as it stands is refused before the dialog: nothing is written.
        if (const auto problem = unsavableValue(b, values.back())) {
            platform::showMessage(this, *problem, core::attentionCaption());
            return;
        }
    }

    // The save dialog: no default extension, no overwrite question.
    const auto chosen = platform::runFileDialog(
        this, {platform::FileDialogRequest::Mode::Save, settings::saveDialogFilter(), sSaveDialog1FileName});
    if (!chosen)
        return;

    // The name completed with ".txt" is proposed by the next save.
    const QString fileName = settings::completeSaveName(*chosen);
    sSaveDialog1FileName = fileName;

    // Replace the file, without asking, whole or not at all.
    if (const auto written = settings::writeFileWhole(fileName, settings::encode(values)); !written)
        platform::showError(this, written.error());
}

void TForm1::Open_File_ButtonClick() {
    const auto chosen = platform::runFileDialog(
        this, {platform::FileDialogRequest::Mode::Open, settings::openDialogFilter(), sOpenDialog1FileName});
    if (!chosen)
        return;
    sOpenDialog1FileName = *chosen;

    const QFileInfo info(*chosen);
    if (!info.exists() || info.isDir()) {
        platform::showMessage(this, settings::fileNotFoundMessage());
        return;
    }

    // The whole file is read and checked before any control changes: a short file or a bad number
    // is refused with the reason, and the window keeps the job it held.
    const auto bound = bindLines(*this);
    const settings::CheckResult job = settings::readJobFile(*chosen);
    if (!job) {
        platform::showError(this, job.error());
        return;
    }
    for (const BoundLine& b : bound)
        apply(b, job->at(b.entry->line));
}

} // namespace kalibr::app
