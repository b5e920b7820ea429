#pragma once
// The settings file: a whole job in 51 lines, one value a line, identified by its line number alone.
// This is the pure format, with no widgets: the kind of each line, the one rule that tells the file's
// encoding, the bytes on disk, the check of a whole file before anything is applied, and the completion
// of a save name. The window binds the lines to its controls (app/tform1_job.cpp); the job model names
// them (job::Line).

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kalibr::settings {

// Lines 0 to 50 are written; a file must hold at least that many.
inline constexpr int kLineCount = 51;

// A saved job is a few kilobytes; opening reads no file larger than this, so that a wrong pick (a
// video, a disk image, /dev/zero) is refused at once instead of filling the memory.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The file's lines by what they hold, in the file's order (the job model takes them as job::Line).
enum Line : int {
    // The calibration presets.
    Vin,
    Vrn,
    CountryIndex, // the registering country: the list's index, -1 for none
    W,
    L,
    TyreSize,
    Speed,
    Odometer,         // masked text
    NextCalibration,  // masked text
    TimeShiftHours,   // the item's text ("+3")
    TimeShiftMinutes, // the item's text ("00")
    // The GSM settings.
    OperatorIndex, // the mobile operator: the list's index, -1 for none
    ConnectionString,
    ServerAddress,
    ServerPort,
    TransferInterval,
    StorageInterval,
    // The workshop: its number (on opening also the sticker's stamp), name, address and phone.
    WorkshopNumber,
    Company,
    Address1,
    Address2,
    Address3,
    Phone,
    // The sticker's texts.
    StickerDate,
    StickerVin,
    StickerVrn,
    StickerTachograph,
    StickerSkzi,
    StickerW,
    StickerK,
    StickerL,
    StickerTyreSize,
    // The certificate's texts.
    VehicleModel,
    VehicleYear,
    Owner,
    OwnerAddress,
    CertificateVin,
    CertificateVrn,
    CertificateOdometer,
    CertificateTachograph,
    CertificateSkzi,
    Temperature,
    CertificateTyreSize,
    Pressure,
    Tread,
    CertificateW,
    CertificateK,
    CertificateL,
    SealCode,
    SealsSensor,
    SealsTachograph,
};
static_assert(SealsTachograph + 1 == kLineCount, "one name for each line of the file");

// How a line's value is written and read back.
enum class ValueKind {
    Text,       // a text, unchanged both ways
    MaskedText, // a masked text with its literals, blanks as spaces; read back fitted to the mask
    Index,      // a list's selected index in decimal, -1 for none; an index outside the list selects none
    ItemText,   // a list's selected item text, empty for none; no item equal to it selects none
};

// The kind of each line: the file's one table, which saving and opening both go by.
ValueKind valueKind(Line line);

// The 51 values as bytes: Windows-1251, no byte-order mark, every line ended by CR LF, the last too.
// A character that Windows-1251 cannot hold is written as '?'. `values` must hold exactly 51 texts.
QByteArray encode(const QStringList& values);

// Bytes of a line that give no character, or not the character the file holds: the line (0-based) and
// what is wrong in it, in words for the message ("есть байт 0x98, которому в кодировке Windows-1251 не
// соответствует никакой символ").
struct ByteFault {
    int line = 0;
    QString what;
};

// The file's lines, and the first line whose bytes do not read as characters, if any.
struct DecodedFile {
    QStringList lines;
    std::optional<ByteFault> fault;
};

// The encodings a settings file is read in, and kept in when the program rewrites some of its lines.
enum class FileEncoding {
    Cp1251,   // no mark, and not UTF-8: the format as it has always been written
    Utf8,     // no mark, but valid UTF-8 holding at least one character beyond ASCII
    Utf8Mark, // EF BB BF
    Utf16LE,  // FF FE
    Utf16BE,  // FE FF
};

// The one rule that tells a file's encoding. A UTF-8, UTF-16 LE or UTF-16 BE byte-order mark says it.
// Without a mark, bytes that are valid UTF-8 and hold a character beyond ASCII are UTF-8, as a script or
// an editor on Linux writes a job (Windows-1251 Cyrillic text is never valid UTF-8 in practice: two
// Cyrillic letters in a row are two UTF-8 lead bytes); anything else is Windows-1251. A file of ASCII
// alone reads the same either way and counts as Windows-1251, the format's own.
FileEncoding fileEncoding(const QByteArray& bytes);
// The bytes of the encoding's byte-order mark: 3, 2 or 0.
qsizetype markSize(FileEncoding encoding);

// The file's bytes as lines, in the encoding fileEncoding() finds; a line ends at CR LF, at a lone CR or
// at a lone LF; a line end at the very end of the file opens no further line. Every line is returned,
// also those after line 50.
//
// Nothing is replaced or dropped in silence: a byte Windows-1251 has no character for (0x98), a NUL
// (a byte 0x00, or a character U+0000 in UTF-8 or UTF-16), a byte sequence that is no UTF-8 or UTF-16
// (a cut or overlong sequence, a lone surrogate, a last odd byte) is a fault of its line. The line's
// text then holds U+FFFD in its place; check() refuses the file for it.
DecodedFile decodeFile(const QByteArray& bytes);

// decodeFile's lines alone.
QStringList decodeLines(const QByteArray& bytes);

// The outcome of checking a whole file: either the 51 values, ready to be applied, or the reason
// the file is refused (a text for the error box, naming the line and what is wrong with it).
using CheckResult = core::Result<QStringList>;

// Checks decoded lines before anything is applied: each of lines 0 to 50 must be present and read as
// characters (no fault), and the index lines (2 and 11) must be whole numbers. The first problem in line
// order is reported. Lines after 50 are ignored, faults in them too.
CheckResult check(const QStringList& fileLines, const std::optional<ByteFault>& fault = std::nullopt);

// decodeFile followed by check.
CheckResult parse(const QByteArray& bytes);

// Opens a job file from disk with every refusal of the window and of the command line: nothing under the
// name (or a folder: fileNotFoundMessage(), with *notFound set, for the plain box), anything but a regular
// file (a FIFO, a terminal, a device: never opened, so nothing waits), a file over kMaxFileBytes (not
// read further), a file the system will not let be read, and every refusal of parse().
CheckResult readJobFile(const QString& fileName, bool* notFound = nullptr);

// The save name's completion: the extension is the part of the last path component from its last
// "." on (empty when that component has none); unless it is exactly ".txt", with case, ".txt" is
// appended to the whole name. job -> job.txt, job.txt -> job.txt, job.TXT -> job.TXT.txt,
// job.dat -> job.dat.txt, a.b/job -> a.b/job.txt.
QString completeSaveName(const QString& fileName);

// Why a value cannot go into the file as it stands, naming its field, or nothing: a line break would
// shift every line after it, a character outside Windows-1251 would come back as "?".
std::optional<QString> unsavableValueMessage(const QString& fieldName, const QString& value);

// The dialogs' file-type filters and the texts of the messages about the file.
QString saveDialogFilter();    // "Текстовые|*.txt"
QString openDialogFilter();    // "Текстовые файлы|*.txt"
QString fileNotFoundMessage(); // "Файл не найден"
QString tooLargeMessage(const QString& shownFileName);
QString missingLineMessage(int line, int linesInFile);
QString notAWholeNumberMessage(int line, const QString& text);
QString byteFaultMessage(const ByteFault& fault);
QString notARegularFileMessage(const QString& shownFileName);

} // namespace kalibr::settings
