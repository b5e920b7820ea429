// The workshop sticker: preview, save and print.
#include "tform1.h"

#include "operations/paperwork.h"
#include "platform/folderopener.h"
#include "platform/printdialog.h"
#include "sticker/stickerrender.h"
#include "widgets.h"

#include <QFileInfo>
#include <QPrinter>

namespace kalibr::app {
sticker::TStickerFields TForm1::ReadStickerFields() const {
    return job::stickerFields(currentJob());
}

void TForm1::Prosmotr_ButtonClick() {
    sticker::DrawStickerPreview(ReadStickerFields(), Image1->picture());
    Image1->update();
}

void TForm1::Print_ButtonClick() {
    const operations::Outcome outcome = operations::saveSticker(currentJob());
    showMessages(outcome);
    if (outcome.status == operations::Status::Done)
        platform::openFolder(QFileInfo(outcome.file).absolutePath());
}

void TForm1::Button1Click() {
    // The dialog only chooses the queue (and the number of copies); the page itself is laid out and
    // sent by the sticker's print module, at the queue's own resolution. Only the preview picture is
    // printed: no full-size sticker is drawn or saved on the way.
    QPrinter printer;
    if (!platform::runPrintDialog(this, printer))
        return;
    showMessages(
        operations::printSticker(Image1->pictureOrNull(), {printer.printerName(), printer.copyCount()}));
}

} // namespace kalibr::app
