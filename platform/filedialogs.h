#pragma once
// File-open and file-save dialogs, behind a seam that tests answer.

#include <QString>
#include <optional>

class QWidget;

namespace kalibr::platform {

struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QString filter;   // in the "Description|*.ext" form the window's dialogs are declared with
    QString fileName; // the name the dialog proposes
};

class FileDialogSink {
public:
    virtual ~FileDialogSink() = default;
    // The chosen name, or nothing when the user cancelled.
    virtual std::optional<QString> run(QWidget* owner, const FileDialogRequest& request) = 0;
};

void setFileDialogSink(FileDialogSink* sink); // nullptr: the real QFileDialog
std::optional<QString> runFileDialog(QWidget* owner, const FileDialogRequest& request);

// "Текстовые файлы|*.txt" -> "Текстовые файлы (*.txt)"; pairs separated by '|' become one filter each.
QString toQtFilter(const QString& filter);

} // namespace kalibr::platform
