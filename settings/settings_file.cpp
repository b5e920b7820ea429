#include "settings_file.h"

#include "core/strtoint.h"
#include "core/textcodec.h"

#include "platform/files.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kalibr::settings {

namespace {

// The kind of every line that is not plain text; the file's only table, by which saving collects and
// opening applies.
constexpr ValueKind kindOf(Line line) {
    switch (line) {
    case CountryIndex:
    case OperatorIndex:
        return ValueKind::Index;
    case Odometer:
    case NextCalibration:
        return ValueKind::MaskedText;
    case TimeShiftHours:
    case TimeShiftMinutes:
        return ValueKind::ItemText;
    default:
        return ValueKind::Text;
    }
}

// How the messages name a line: counted from 1, as a text editor shows it.
int shownLineNumber(int line) {
    return line + 1;
}

QString refusedPrefix() {
    return QStringLiteral("Файл настроек не загружен, ни одно поле не изменено: ");
}

// Where a line lies in the file's bytes or characters: [begin, end), its line end not included.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype length = 0;
};

// The lines of a sequence of n units: a line ends at CR LF, at a lone CR or at a lone LF; a line end at
// the very end opens no further line.
template <class UnitAt> std::vector<Span> splitLines(qsizetype n, UnitAt unitAt) {
    std::vector<Span> spans;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = unitAt(i);
        if (c != u'\r' && c != u'\n')
            continue;
        spans.push_back({start, i, i - start});
        if (c == u'\r' && i + 1 < n && unitAt(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        spans.push_back({start, n, n - start});
    return spans;
}

// Each byte's character in Windows-1251; 0 for 0x98, which has none (and for 0x00, told apart by the
// byte itself).
const std::array<char16_t, 256>& cp1251Characters() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 1; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString c = core::fromCp1251(QByteArray(&byte, 1));
            // The code page's decoder gives "?" for a byte it has no character for.
            t[static_cast<std::size_t>(b)] = c.size() == 1 && (c[0] != u'?' || b == '?') ? c[0].unicode() : 0;
        }
        return t;
    }();
    return table;
}

QString nulText() {
    return QStringLiteral("есть нулевой байт (код 0x00), а в поле окна его быть не может");
}

} // namespace

ValueKind valueKind(Line line) {
    return kindOf(line);
}

FileEncoding fileEncoding(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return FileEncoding::Utf8Mark;
    if (bytes.startsWith("\xFF\xFE"))
        return FileEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return FileEncoding::Utf16BE;
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)
        return FileEncoding::Cp1251;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8(bytes);
    return utf8.hasError() ? FileEncoding::Cp1251 : FileEncoding::Utf8;
}

qsizetype markSize(FileEncoding encoding) {
    switch (encoding) {
    case FileEncoding::Utf8Mark:
        return 3;
    case FileEncoding::Utf16LE:
    case FileEncoding::Utf16BE:
        return 2;
    case FileEncoding::Cp1251:
    case FileEncoding::Utf8:
        break;
    }
    return 0;
}

QByteArray encode(const QStringList& values) {
    if (values.size() != kLineCount)
        throw std::invalid_argument("settings::encode needs exactly 51 values");
    QByteArray bytes;
    qsizetype size = 0;
    for (const QString& value : values)
        size += value.size() + 2;
    bytes.reserve(size);
    for (const QString& value : values) {
        bytes += core::toCp1251(value);
        bytes += "\r\n";
    }
    return bytes;
}

DecodedFile decodeFile(const QByteArray& bytes) {
    DecodedFile file;
    const auto faultOf = [&file](int line, const QString& what) {
        if (!file.fault)
            file.fault = ByteFault{line, what};
    };
    const FileEncoding encoding = fileEncoding(bytes);
    if (encoding == FileEncoding::Utf8Mark || encoding == FileEncoding::Utf8) {
        // A line break is never part of a UTF-8 sequence, so the lines can be cut from the bytes and
        // each decoded on its own, its faults then known to be its own. (Without a mark the whole file
        // is valid UTF-8 already; only a NUL can still be a fault.)
        const QByteArrayView body = QByteArrayView(bytes).sliced(markSize(encoding));
        int line = 0;
        for (const Span& span : splitLines(body.size(), [&](qsizetype i) { return char16_t(body[i]); })) {
            const QByteArrayView raw = body.sliced(span.begin, span.length);
            // A mark at the start of a line is a character of that line, not a second mark to drop.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            QString text = decoder.decode(raw);
            if (decoder.hasError())
                faultOf(line, QStringLiteral("есть байты, которые не читаются как UTF-8 (файл начинается с "
                                             "метки UTF-8): оборванный или неверный код символа"));
            else if (text.contains(QChar(u'\0')))
                faultOf(line, nulText());
            file.lines << text;
            ++line;
        }
        return file;
    }
    if (encoding == FileEncoding::Utf16LE || encoding == FileEncoding::Utf16BE) {
        const bool little = encoding == FileEncoding::Utf16LE;
        const QByteArrayView body = QByteArrayView(bytes).sliced(markSize(encoding));
        const qsizetype units = body.size() / 2;
        QString text(units, Qt::Uninitialized);
        std::optional<qsizetype> faultAt;
        QString faultWhat;
        const auto fault = [&](qsizetype at, const QString& what) {
            if (!faultAt) {
                faultAt = at;
                faultWhat = what;
            }
        };
        const QString notUtf16 = QStringLiteral(
            "есть байты, которые не читаются как UTF-16 (файл начинается с метки UTF-16): половина пары "
            "суррогатов без второй половины");
        for (qsizetype i = 0; i < units; ++i) {
            const auto lo = static_cast<unsigned char>(body[2 * i + (little ? 0 : 1)]);
            const auto hi = static_cast<unsigned char>(body[2 * i + (little ? 1 : 0)]);
            text[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
        }
        for (qsizetype i = 0; i < units; ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < units && text[i + 1].isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                fault(i, notUtf16);
                text[i] = QChar::ReplacementCharacter;
            } else if (c == u'\0') {
                fault(i, nulText());
            }
        }
        if (body.size() % 2 != 0) {
            // The last odd byte belongs to the last line, or opens one after a final line end.
            fault(units, QStringLiteral("файл в кодировке UTF-16 обрывается посреди символа: в конце лишний "
                                        "байт"));
            text += QChar::ReplacementCharacter;
        }
        int line = 0;
        for (const Span& span : splitLines(text.size(), [&](qsizetype i) { return text[i].unicode(); })) {
            if (faultAt && *faultAt >= span.begin && *faultAt < span.end)
                faultOf(line, faultWhat);
            file.lines << text.mid(span.begin, span.length);
            ++line;
        }
        return file;
    }

    // Windows-1251, byte by byte: every byte but 0x98 is a character of the code page, 0x00 included
    // (the control character NUL, which no field of the window can hold).
    const auto& table = cp1251Characters();
    int line = 0;
    for (const Span& span : splitLines(bytes.size(), [&](qsizetype i) { return char16_t(bytes[i]); })) {
        QString text(span.length, Qt::Uninitialized);
        for (qsizetype i = 0; i < span.length; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[span.begin + i]);
            const char16_t c = table[byte];
            text[i] = QChar(c);
            if (byte == 0)
                faultOf(line, nulText());
            else if (c == 0) {
                faultOf(line, QStringLiteral("есть байт 0x%1, которому в кодировке Windows-1251 не "
                                             "соответствует никакой символ")
                                  .arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0')));
                text[i] = QChar::ReplacementCharacter;
            }
        }
        file.lines << text;
        ++line;
    }
    return file;
}

QStringList decodeLines(const QByteArray& bytes) {
    return decodeFile(bytes).lines;
}

CheckResult check(const QStringList& fileLines, const std::optional<ByteFault>& fault) {
    // The first fault in line order is the one reported, as a line-by-line reader would meet it.
    for (int line = 0; line < kLineCount; ++line) {
        if (line >= fileLines.size())
            return core::Failure{missingLineMessage(line, static_cast<int>(fileLines.size()))};
        if (fault && fault->line == line)
            return core::Failure{byteFaultMessage(*fault)};
        if (kindOf(static_cast<Line>(line)) == ValueKind::Index && !core::tryStrToInt(fileLines[line]))
            return core::Failure{notAWholeNumberMessage(line, fileLines[line])};
    }
    return fileLines.mid(0, kLineCount);
}

CheckResult parse(const QByteArray& bytes) {
    const DecodedFile file = decodeFile(bytes);
    return check(file.lines, file.fault);
}

CheckResult readJobFile(const QString& fileName, bool* notFound) {
    if (notFound)
        *notFound = false;
    const QString shown = QDir::toNativeSeparators(fileName);
    const platform::FileRead read = platform::readRegularFile(fileName, kMaxFileBytes);
    switch (read.outcome) {
    case platform::FileRead::Outcome::Read:
        return parse(read.bytes);
    case platform::FileRead::Outcome::Missing:
        if (notFound)
            *notFound = true;
        return core::Failure{fileNotFoundMessage()};
    case platform::FileRead::Outcome::NotRegular:
        return core::Failure{notARegularFileMessage(shown)};
    case platform::FileRead::Outcome::TooLarge:
        return core::Failure{tooLargeMessage(shown)};
    case platform::FileRead::Outcome::Failed:
        break;
    }
    return core::Failure{QStringLiteral("Не удалось открыть файл «%1»: %2.").arg(shown, read.reason)};
}

std::optional<QString> unsavableValueMessage(const QString& fieldName, const QString& value) {
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n')
            return QStringLiteral("В поле «%1» есть перевод строки, а в файле настроек каждое поле занимает "
                                  "одну строку. Уберите его из поля; файл не сохранён.")
                .arg(fieldName);
    }
    const QString character = core::firstCharacterOutsideCp1251(value);
    if (!character.isEmpty())
        return core::outsideCp1251Message(fieldName, character);
    return std::nullopt;
}

QString completeSaveName(const QString& fileName) {
    // The last path component starts after the last separator.
#ifdef Q_OS_WIN
    const qsizetype lastSeparator =
        std::max({fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'), fileName.lastIndexOf(u':')});
#else
    const qsizetype lastSeparator = fileName.lastIndexOf(u'/');
#endif
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot > lastSeparator ? fileName.mid(dot) : QString();
    if (extension == QLatin1String(".txt"))
        return fileName;
    return fileName + QLatin1String(".txt");
}

QString saveDialogFilter() {
    return QStringLiteral("Текстовые|*.txt");
}

QString openDialogFilter() {
    return QStringLiteral("Текстовые файлы|*.txt");
}

QString fileNotFoundMessage() {
    return QStringLiteral("Файл не найден");
}

QString tooLargeMessage(const QString& shownFileName) {
    return QStringLiteral("Файл «%1» не открыт: он больше %2 МБ, а файл настроек из %3 строк занимает "
                          "несколько килобайт.")
        .arg(shownFileName)
        .arg(kMaxFileBytes / (1024 * 1024))
        .arg(kLineCount);
}

QString missingLineMessage(int line, int linesInFile) {
    return refusedPrefix() +
           QStringLiteral("нет строки %1 (строки считаются с 1); строк в файле: %2, а нужно %3.")
               .arg(shownLineNumber(line))
               .arg(linesInFile)
               .arg(kLineCount);
}

QString notAWholeNumberMessage(int line, const QString& text) {
    const QString what = text.isEmpty() ? QStringLiteral("а она пуста")
                                        : QStringLiteral("а в ней «%1»").arg(core::quotedInMessage(text));
    return refusedPrefix() + QStringLiteral("в строке %1 (строки считаются с 1) должно быть целое число, %2.")
                                 .arg(shownLineNumber(line))
                                 .arg(what);
}

QString byteFaultMessage(const ByteFault& fault) {
    return refusedPrefix() + QStringLiteral("в строке %1 (строки считаются с 1) %2.")
                                 .arg(shownLineNumber(fault.line))
                                 .arg(fault.what);
}

QString notARegularFileMessage(const QString& shownFileName) {
    return QStringLiteral("Файл «%1» не открыт: это не обычный файл, а канал, терминал или устройство. "
                          "Выберите файл настроек, сохранённый программой.")
        .arg(shownFileName);
}

} // namespace kalibr::settings
