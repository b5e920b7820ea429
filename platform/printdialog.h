#pragma once
// The printer choice dialog, behind a seam: a test answers it and points the printer at a PDF file.

class QPrinter;
class QWidget;

namespace kalibr::platform {

class PrintDialogSink {
public:
    virtual ~PrintDialogSink() = default;
    // True when the user chose a printer (its queue is then printer.printerName()); false when cancelled.
    virtual bool run(QWidget* owner, QPrinter& printer) = 0;
};

void setPrintDialogSink(PrintDialogSink* sink); // nullptr: the real QPrintDialog
bool runPrintDialog(QWidget* owner, QPrinter& printer);

} // namespace kalibr::platform
