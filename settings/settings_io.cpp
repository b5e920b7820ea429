/*
 * Rewrites chosen lines of a settings file in place: the bytes are cut into line ranges in code
 * units of the encoding fileEncoding() finds, then each new value is encoded and spliced into its
 * range, while every byte between, line ends and any byte-order mark included, is copied
 * unchanged. Any refused value returns a failure at once, so no partly rewritten file is ever
 * returned.
 */
#include "settings_io.h"

#include "core/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

namespace kalibr::settings {

core::Result<QByteArray> replaceLines(const QByteArray& bytes, const QMap<int, QString>& values) {
    // The encoding the file is read in, by the one rule of settings_file.h, is the one it is written in.
    const FileEncoding encoding = fileEncoding(bytes);
    const bool utf16 = encoding == FileEncoding::Utf16LE || encoding == FileEncoding::Utf16BE;
    // A line end is CR LF, a lone CR or a lone LF, in code units of the encoding.
    const int unit = utf16 ? 2 : 1;
    // The code unit at byte i: one byte, or for UTF-16 two bytes combined by the mark's byte
    // order, so LE bytes 0D 00 give 13, a CR.
    auto codeAt = [&](qsizetype i) -> int {
        if (unit == 1)
            return static_cast<unsigned char>(bytes[i]);
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return encoding == FileEncoding::Utf16LE ? a | (b << 8) : (a << 8) | b;
    };
    // The lines as [start, end) byte ranges of their text, without the line end.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = markSize(encoding);
    qsizetype i = start;
    while (i + unit <= bytes.size()) {
        const int c = codeAt(i);
        if (c == '\r' || c == '\n') {
            lines.push_back({start, i});
            i += unit;
            if (c == '\r' && i + unit <= bytes.size() && codeAt(i) == '\n')
                i += unit;
            start = i;
        } else {
            i += unit;
        }
    }
    // A last line with no line end still counts; a line end at the very end opens none, as in
    // decodeFile.
    if (start < bytes.size())
        lines.push_back({start, bytes.size()});

    QByteArray out;
    qsizetype copied = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int line = it.key();
        const QString& value = it.value();
        if (line < 0 || static_cast<std::size_t>(line) >= lines.size())
            return core::Failure{missingLineMessage(line, static_cast<int>(lines.size()))};
        if (value.contains(u'\r') || value.contains(u'\n'))
            return core::Failure{QStringLiteral("В строке %1 не может быть перевода строки.").arg(line + 1)};
        QByteArray encoded;
        // Checked first, so a character the code page lacks refuses the whole change instead of
        // reaching toCp1251.
        if (encoding == FileEncoding::Cp1251) {
            const QString outside = core::firstCharacterOutsideCp1251(value);
            if (!outside.isEmpty())
                return core::Failure{
                    core::outsideCp1251Message(QStringLiteral("строка %1").arg(line + 1), outside)};
            encoded = core::toCp1251(value);
        } else {
            QStringEncoder encoder(utf16 ? (encoding == FileEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                              : QStringConverter::Utf16BE)
                                         : QStringConverter::Utf8,
                                   QStringConverter::Flag::Stateless);
            encoded = encoder.encode(value);
        }
        const auto [from, to] = lines[static_cast<std::size_t>(line)];
        out += bytes.mid(copied, from - copied);
        out += encoded;
        copied = to;
    }
    out += bytes.mid(copied);
    return out;
}

} // namespace kalibr::settings
