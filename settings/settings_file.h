#pragma once
// The settings file: a whole job in 51 lines, one control value a line, identified by
// its line number alone. This is the pure format, with no widgets: the one table of lines that both
// saving and opening go by, the bytes on disk, the check of a whole file before anything is applied,
// and the completion of a save name. The window's handlers (app/tform1_settings.cpp) put it to work.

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

// How a control's value is written and read back.
enum class ValueKind {
    Text,       // an edit's text, unchanged both ways
    MaskedText, // a masked or date edit's text with its literals, blanks as spaces; read back fitted to the
                // mask
    Index,    // a drop-down list's selected index in decimal, -1 for none; an index outside the list selects
              // none
    ItemText, // a drop-down list's selected item text, empty for none; no item equal to it selects none
};

struct LineEntry {
    int line;            // 0-based, as the file counts its lines
    const char* control; // the control's name (its objectName in the window)
    ValueKind kind;
    const char* readFirst; // a control that receives the line before `control` does, or nullptr
};

// The 51 lines in order: lines()[n].line == n.
const std::array<LineEntry, kLineCount>& lines();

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

// The file's bytes as lines: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects that encoding,
// otherwise Windows-1251; a line ends at CR LF, at a lone CR or at a lone LF; a line end at the very
// end of the file opens no further line. Every line is returned, also those after line 50.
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
