#include "printdialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace kalibr::platform {
namespace {
PrintDialogSink*& currentSink() {
    static PrintDialogSink* sink = nullptr;
    return sink;
}
} // namespace

void setPrintDialogSink(PrintDialogSink* sink) {
    currentSink() = sink;
}

bool runPrintDialog(QWidget* owner, QPrinter& printer) {
    if (currentSink())
        return currentSink()->run(owner, printer);
    QPrintDialog dialog(&printer, owner);
    // The dialog chooses a queue and the copies: the page is always the queue's default paper with
    // one picture on it, and printing to a file is no choice here (the job goes to the queue chosen).
    dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kalibr::platform
