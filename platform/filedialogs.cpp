#include "filedialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace kalibr::platform {
namespace {
FileDialogSink*& currentSink() {
    static FileDialogSink* sink = nullptr;
    return sink;
}
} // namespace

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
    if (currentSink())
        return currentSink()->run(owner, request);
    QFileDialog dialog(owner);
    dialog.setNameFilter(toQtFilter(request.filter));
    if (request.mode == FileDialogRequest::Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The open dialog does not insist that the file exists; the caller says so itself.
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace kalibr::platform
