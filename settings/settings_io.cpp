#include "settings_io.h"

#include "core/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

namespace kalibr::settings {

namespace {

// The encoding the reader takes the bytes in, by their byte-order mark, and the mark's length.
struct FileEncoding {
    QStringConverter::Encoding encoding;
    qsizetype markBytes;
    bool cp1251;
};

FileEncoding encodingOf(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringConverter::Utf8, 3, false};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringConverter::Utf16LE, 2, false};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringConverter::Utf16BE, 2, false};
    return {QStringConverter::Utf8, 0, true};
}

} // namespace

core::Result<QByteArray> replaceLines(const QByteArray& bytes, const QMap<int, QString>& values) {
    const FileEncoding enc = encodingOf(bytes);
    // A line end is CR LF, a lone CR or a lone LF, in code units of the encoding.
    const int unit =
        enc.encoding == QStringConverter::Utf16LE || enc.encoding == QStringConverter::Utf16BE ? 2 : 1;
    auto codeAt = [&](qsizetype i) -> int {
        if (unit == 1)
            return static_cast<unsigned char>(bytes[i]);
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return enc.encoding == QStringConverter::Utf16LE ? a | (b << 8) : (a << 8) | b;
    };
    // The lines as [start, end) byte ranges of their text, without the line end.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = enc.markBytes;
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
        if (enc.cp1251) {
            const QString outside = core::firstCharacterOutsideCp1251(value);
            if (!outside.isEmpty())
                return core::Failure{
                    core::outsideCp1251Message(QStringLiteral("строка %1").arg(line + 1), outside)};
            encoded = core::toCp1251(value);
        } else {
            QStringEncoder encoder(enc.encoding, QStringConverter::Flag::Stateless);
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
