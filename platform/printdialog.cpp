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
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kalibr::platform
