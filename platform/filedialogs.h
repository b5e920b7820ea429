#pragma once
// File-open, file-save and folder dialogs, behind a seam that tests answer.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kalibr::platform {

struct FileDialogRequest {
    enum class Mode { Open, Save, Folder }; // Folder: an existing folder is chosen, no file
    Mode mode = Mode::Open;
    QString filter;   // in the "Description|*.ext" form the window's dialogs are declared with
    QString fileName; // the name the dialog proposes
    // A save only: before a chosen name whose file exists is taken, the usual question is asked
    // ("Заменить его?"); "No" shows the dialog again with that name, to choose another or cancel.
    bool confirmOverwrite = false;
    // The name the file is written under for a chosen name, when the caller completes it (with an
    // extension, say): the question is about the file that would be replaced. Empty: the chosen name.
    std::function<QString(const QString&)> savedAs;
    // The folder the dialog starts in when it proposes no name (made when missing); empty: the
    // dialog's own choice.
    QString folder;
};

class FileDialogSink {
public:
    virtual ~FileDialogSink() = default;
    // The chosen name, or nothing when the user cancelled.
    virtual std::optional<QString> run(QWidget* owner, const FileDialogRequest& request) = 0;
    // The question before the existing file fileName is replaced: true to replace it. A sink that does
    // not answer it replaces the file, as a technician who confirms.
    virtual bool confirmReplace(QWidget* owner, const QString& fileName);
};

void setFileDialogSink(FileDialogSink* sink); // nullptr: the real QFileDialog and question box
std::optional<QString> runFileDialog(QWidget* owner, const FileDialogRequest& request);

// The question's text and caption, as the real box shows them.
QString replaceQuestionText(const QString& fileName);
QString replaceQuestionCaption();

// "Текстовые файлы|*.txt" -> "Текстовые файлы (*.txt)"; pairs separated by '|' become one filter each.
QString toQtFilter(const QString& filter);

} // namespace kalibr::platform
