#pragma once
// The sticker's file in the program's folder: its name from the VRN, with the refusal of an empty one, and
// the full-size sticker drawn and saved as a BMP file. The texts are those the technician is shown; the
// window and the command line both take them from here.

#include "core/result.h"
#include "sticker/stickerlayout.h"

#include <QString>

namespace kalibr::sticker {

// <folder>/<VRN>.bmp, the VRN made a file name by the rule the kept jobs follow too
// (core::vehicleFileName): never outside the folder, never a name no file can have. Refused, with the
// reason, for an empty VRN (the file would be ".bmp", hidden, and the next such save would replace it).
core::Result<QString> stickerFilePath(const QString& folder, const QString& vrn);

// Draws the full-size sticker and writes it to path as a BMP file, whole or not at all. The bitmap lives
// only while it is saved. A failure says why: no memory for the bitmap, or the file could not be written.
core::Result<void> saveStickerFile(const TStickerFields& fields, const QString& path);

// "Изображение сохранено в директорию программы"
QString stickerSavedText();

} // namespace kalibr::sticker
