/*
 * Gives the sticker's file path from the VRN and draws and saves the full-size sticker; a caller
 * takes the path from stickerFilePath and passes it to saveStickerFile.
 */
#include "stickerfile.h"

#include "core/fieldtext.h"
#include "sticker/stickerbmp.h"
#include "sticker/stickerrender.h"

namespace kalibr::sticker {

core::Result<QString> stickerFilePath(const QString& folder, const QString& vrn) {
    if (vrn.isEmpty())
        return core::Failure{QStringLiteral("Введите регистрационный номер (VRN): он служит именем файла "
                                            "наклейки. Изображение не сохранено.")};
    return folder + QLatin1Char('/') + core::vehicleFileName(vrn) + QStringLiteral(".bmp");
}

core::Result<void> saveStickerFile(const TStickerFields& fields, const QString& path) {
    const QImage bitmap = RenderSticker(fields);
    // RenderSticker returns a null image when its bitmap or band cannot be allocated, so the
    // message names the width the layout asked for.
    if (bitmap.isNull())
        return core::Failure{
            QStringLiteral("Недостаточно памяти для изображения наклейки шириной %1 пикселей.")
                .arg(ComputeStickerLayout(fields).Width)};
    // Written whole or not at all: a full disk is reported, and the old picture stays.
    return saveStickerBmp(bitmap, path);
}

QString stickerSavedText() {
    return QStringLiteral("Изображение сохранено в директорию программы");
}

} // namespace kalibr::sticker
