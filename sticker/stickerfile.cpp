#include "stickerfile.h"

#include "sticker/stickerbmp.h"
#include "sticker/stickerrender.h"

namespace kalibr::sticker {

namespace {

// A VRN that, used as a file name, would leave the program's folder or cannot name a file there.
bool isUnsafeFileName(const QString& name) {
    return name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')) || name == QLatin1String(".") ||
           name == QLatin1String("..");
}

} // namespace

core::Result<QString> stickerFilePath(const QString& folder, const QString& vrn) {
    if (vrn.isEmpty())
        return core::Failure{QStringLiteral("Введите регистрационный номер (VRN): он служит именем файла "
                                            "наклейки. Изображение не сохранено.")};
    if (isUnsafeFileName(vrn))
        return core::Failure{
            QStringLiteral("Регистрационный номер «%1» нельзя использовать как имя файла: "
                           "в нём не должно быть символа «/», и он не может быть «.» или «..». "
                           "Изображение не сохранено.")
                .arg(QString(vrn).replace(QChar(u'\0'), QStringLiteral("\\0")))};
    return folder + QLatin1Char('/') + vrn + QStringLiteral(".bmp");
}

core::Result<void> saveStickerFile(const TStickerFields& fields, const QString& path) {
    const QImage bitmap = RenderSticker(fields);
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
