#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace kalibr::platform {
namespace {
FileDialogSink*& currentSink() {
    static FileDialogSink* sink = nullptr;
    return sink;
}

std::optional<QString> runQtDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    if (!request.filter.isEmpty())
        dialog.setNameFilter(toQtFilter(request.filter));
    if (request.mode == FileDialogRequest::Mode::Folder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else if (request.mode == FileDialogRequest::Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog's own question would name the file as chosen, not as it is written; the
        // question is asked below, once the name is known.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else if (request.mode == FileDialogRequest::Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The open dialog does not insist that the file exists; the caller says so itself.
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    else if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool askReplace(QWidget* owner, const QString& fileName) {
    if (currentSink())
        return currentSink()->confirmReplace(owner, fileName);
    QMessageBox box(owner);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(replaceQuestionCaption());
    box.setText(replaceQuestionText(fileName));
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    // Enter and Escape keep the file.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

bool FileDialogSink::confirmReplace(QWidget*, const QString&) {
    return true;
}

QString replaceQuestionText(const QString& fileName) {
    return QStringLiteral("Файл «%1» уже существует.\nЗаменить его?").arg(QDir::toNativeSeparators(fileName));
}

QString replaceQuestionCaption() {
    return QStringLiteral("Подтверждение сохранения");
}

QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return filters.join(QStringLiteral(";;"));
}

void setFileDialogSink(FileDialogSink* sink) {
    currentSink() = sink;
}

std::optional<QString> runFileDialog(QWidget* owner, const FileDialogRequest& request) {
    FileDialogRequest shown = request;
    for (;;) {
        const auto chosen = currentSink() ? currentSink()->run(owner, shown) : runQtDialog(owner, shown);
        if (!chosen || shown.mode != FileDialogRequest::Mode::Save || !shown.confirmOverwrite)
            return chosen;
        const QString target = shown.savedAs ? shown.savedAs(*chosen) : *chosen;
        // A folder of that name is no file to replace: the save itself says why it cannot write there.
        const QFileInfo existing(target);
        if (!existing.exists() || existing.isDir() || askReplace(owner, target))
            return chosen;
        // "No": the dialog again, with the name chosen, as the usual dialog stays open.
        shown.fileName = *chosen;
    }
}

} // namespace kalibr::platform
