// The settings file reader and checker on arbitrary file contents: whatever the bytes, the check
// either refuses the file with a message or hands over exactly 51 values whose index lines convert and
// whose bytes all read as characters, a file read as UTF-8 without a mark is UTF-8 through and through,
// and a job it accepted is saved and read back unchanged.

#include "fuzz_check.h"

#include "core/strtoint.h"
#include "core/textcodec.h"
#include "settings/settings_file.h"

#include <QByteArray>
#include <QChar>

#include <cstddef>
#include <cstdint>

using namespace kalibr;

namespace {

bool hasLineBreak(const QString& text) {
    return text.contains(QChar(u'\r')) || text.contains(QChar(u'\n'));
}

// The byte-order marks that opening honours, as Windows-1251 shows their bytes.
bool startsWithMarkCharacters(const QString& text) {
    return text.startsWith(u"п»ї") || text.startsWith(u"яю") || text.startsWith(u"юя");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const settings::DecodedFile decoded = settings::decodeFile(bytes);
    const QStringList& fileLines = decoded.lines;
    for (const QString& line : fileLines)
        KALIBR_FUZZ_CHECK(!hasLineBreak(line));
    if (decoded.fault)
        KALIBR_FUZZ_CHECK(decoded.fault->line >= 0 && decoded.fault->line < fileLines.size());

    // Opening a file is decodeFile followed by check; the lines are kept to compare with.
    const settings::CheckResult result = settings::check(fileLines, decoded.fault);
    KALIBR_FUZZ_CHECK(result.ok() == settings::parse(bytes).ok());
    if (!result.ok()) {
        KALIBR_FUZZ_CHECK(!result.error().isEmpty());
        return 0;
    }
    KALIBR_FUZZ_CHECK(result.error().isEmpty());

    const QStringList& values = *result;
    KALIBR_FUZZ_CHECK(values.size() == settings::kLineCount);
    KALIBR_FUZZ_CHECK(fileLines.size() >= settings::kLineCount);
    for (int i = 0; i < settings::kLineCount; ++i)
        KALIBR_FUZZ_CHECK(values[i] == fileLines[i]);
    // Nothing was dropped or replaced on the way: no fault in the lines read, no NUL in a value.
    KALIBR_FUZZ_CHECK(!decoded.fault || decoded.fault->line >= settings::kLineCount);
    for (const QString& value : values)
        KALIBR_FUZZ_CHECK(!value.contains(QChar(u'\0')));
    KALIBR_FUZZ_CHECK(core::tryStrToInt(values[2]).has_value());
    KALIBR_FUZZ_CHECK(core::tryStrToInt(values[11]).has_value());

    // A file without a mark that is read as UTF-8 is valid UTF-8 as a whole.
    if (settings::fileEncoding(bytes) == settings::FileEncoding::Utf8)
        KALIBR_FUZZ_CHECK(QString::fromUtf8(bytes).toUtf8() == bytes);

    // Saving the accepted job and opening the saved file gives the same job back, as far as
    // Windows-1251 holds its characters (the file's own code page). Two known exceptions
    // (docs/robustness.md): a first line that starts with the Windows-1251 reading of a byte-order mark
    // ("п»ї", "яю", "юя") is saved as those bytes and read back as a mark, and a job whose only text
    // beyond ASCII is saved as bytes that happen to be valid UTF-8 ("Д№", "Рђ" and no other letter) is
    // read back as UTF-8. A VIN never starts so, and Russian text always holds two letters in a row.
    if (startsWithMarkCharacters(values[0]))
        return 0;
    const QByteArray saved = settings::encode(values);
    if (settings::fileEncoding(saved) == settings::FileEncoding::Utf8)
        return 0;
    const settings::CheckResult reopened = settings::parse(saved);
    KALIBR_FUZZ_CHECK(reopened.ok());
    if (*reopened != values) {
        QStringList asSaved;
        for (const QString& value : values)
            asSaved << core::fromCp1251(core::toCp1251(value));
        KALIBR_FUZZ_CHECK(*reopened == asSaved);
    }
    return 0;
}
