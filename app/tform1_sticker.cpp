// The workshop sticker: preview, save and print.
#include "tform1.h"

#include "core/captions.h"
#include "platform/folderopener.h"
#include "platform/messages.h"
#include "platform/printdialog.h"
#include "platform/programfolder.h"
#include "sticker/stickerfile.h"
#include "sticker/stickerrender.h"
#include "widgets.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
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
    // Only the preview picture is printed: no full-size sticker is drawn or saved on the way.
    QPrinter printer(QPrinter::HighResolution);
    if (!platform::runPrintDialog(this, printer))
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        platform::showError(this, QStringLiteral("Не удалось начать печать."));
        return;
    }
    // The preview as last drawn, stretched to 1500 × 160 printer pixels; before any preview the
    // picture is empty and the page comes out blank.
    const QImage& picture = Image1->pictureOrNull();
    if (!picture.isNull())
        painter.drawImage(QRect(0, 0, 1500, 160), picture);
    if (!painter.end())
        platform::showError(this, QStringLiteral("Не удалось завершить печать."));
}

} // namespace kalibr::app
