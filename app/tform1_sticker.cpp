// The workshop sticker: preview, save and print.
#include "tform1.h"

#include "core/captions.h"
#include "platform/folderopener.h"
#include "platform/messages.h"
#include "platform/printdialog.h"
#include "platform/programfolder.h"
#include "sticker/stickerbmp.h"
#include "sticker/stickerfile.h"
#include "sticker/stickerprint.h"
#include "sticker/stickerrender.h"
#include "widgets.h"

#include <QFileInfo>
#include <QLineEdit>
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
    const sticker::TStickerFields fields = ReadStickerFields();
    // The VRN names the file; one that cannot is refused before anything is drawn.
    const auto path =
        sticker::stickerFilePath(platform::programFolder(), QString::fromStdU16String(fields.VRN));
    if (!path) {
        platform::showMessage(this, path.error(), core::attentionCaption(), platform::MessageIcon::Warning);
        return;
    }
    if (const auto saved = sticker::saveStickerFile(fields, *path); !saved) {
        platform::showError(this, saved.error());
        return;
    }
    platform::showMessage(this, sticker::stickerSavedText(), core::attentionCaption(),
                          platform::MessageIcon::None);
    platform::openFolder(QFileInfo(*path).absolutePath());
}

void TForm1::Button1Click() {
    // The dialog only chooses the queue (and the number of copies); the page itself is laid out and
    // sent by the sticker's print module, at the queue's own resolution. Only the preview picture is
    // printed: no full-size sticker is drawn or saved on the way.
    QPrinter printer;
    if (!platform::runPrintDialog(this, printer))
        return;
    const auto printed =
        sticker::printStickerPreview(Image1->pictureOrNull(), {printer.printerName(), printer.copyCount()});
    if (!printed)
        platform::showError(this, printed.error());
}

} // namespace kalibr::app
