// The workshop sticker: preview, save and print.
#include "tform1.h"

#include "core/captions.h"
#include "platform/folderopener.h"
#include "platform/messages.h"
#include "platform/printdialog.h"
#include "platform/programfolder.h"
#include "sticker/stickerbmp.h"
#include "sticker/stickerprint.h"
#include "sticker/stickerrender.h"
#include "widgets.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>

namespace kalibr::app {
namespace {

// A VRN that, used as a file name, would leave the program's folder or cannot name a file there.
bool isUnsafeFileName(const QString& name) {
    return name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')) || name == QLatin1String(".") ||
           name == QLatin1String("..");
}

} // namespace

sticker::TStickerFields TForm1::ReadStickerFields() const {
    return job::stickerFields(currentJob());
}

void TForm1::Prosmotr_ButtonClick() {
    sticker::DrawStickerPreview(ReadStickerFields(), Image1->picture());
    Image1->update();
}

void TForm1::Print_ButtonClick() {
    const sticker::TStickerFields fields = ReadStickerFields();
    const QString vrn = QString::fromStdU16String(fields.VRN);
    // The VRN names the file: without one it would be ".bmp", hidden, and the next such save would
    // replace it.
    if (vrn.isEmpty()) {
        platform::showMessage(this,
                              QStringLiteral("Введите регистрационный номер (VRN): он служит именем файла "
                                             "наклейки. Изображение не сохранено."),
                              core::attentionCaption(), platform::MessageIcon::Warning);
        return;
    }
    // The VRN becomes the file name as typed, except one that would write outside the program's
    // folder ("/" in it, "." or "..") or that no file name can hold (a NUL).
    if (isUnsafeFileName(vrn)) {
        platform::showMessage(
            this,
            QStringLiteral("Регистрационный номер «%1» нельзя использовать как имя файла: "
                           "в нём не должно быть символа «/», и он не может быть «.» или «..». "
                           "Изображение не сохранено.")
                .arg(QString(vrn).replace(QChar(u'\0'), QStringLiteral("\\0"))),
            core::attentionCaption(), platform::MessageIcon::Warning);
        return;
    }
    const QString path = platform::programFolder() + QLatin1Char('/') + vrn + QStringLiteral(".bmp");
    {
        // The full-size bitmap lives only while it is saved; it is released on every way out.
        const QImage bitmap = sticker::RenderSticker(fields);
        if (bitmap.isNull()) {
            platform::showError(
                this, QStringLiteral("Недостаточно памяти для изображения наклейки шириной %1 пикселей.")
                          .arg(sticker::ComputeStickerLayout(fields).Width));
            return;
        }
        // Written whole or not at all: a full disk is reported, and the old picture stays.
        const auto saved = sticker::saveStickerBmp(bitmap, path);
        if (!saved) {
            platform::showError(this, saved.error());
            return;
        }
    }
    platform::showMessage(this, QStringLiteral("Изображение сохранено в директорию программы"),
                          core::attentionCaption(), platform::MessageIcon::None);
    platform::openFolder(QFileInfo(path).absolutePath());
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
