#include "settings_file.h"

#include "core/strtoint.h"
#include "core/textcodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace kalibr::settings {

namespace {

using K = ValueKind;

// The table of lines, the only one: saving collects by it and opening applies by it.
constexpr std::array<LineEntry, kLineCount> kLines = {{
    {0, "sEdit_VIN", K::Text, nullptr},
    {1, "sEdit_VRN", K::Text, nullptr},
    {2, "sComboBox_country", K::Index, nullptr},
    {3, "sEdit_W", K::Text, nullptr},
    {4, "sEdit_L", K::Text, nullptr},
    {5, "sEdit_typeSize", K::Text, nullptr},
    {6, "sEdit_speed", K::Text, nullptr},
    {7, "MaskEdit_odometer", K::MaskedText, nullptr},
    {8, "sDateEdit2", K::MaskedText, nullptr},
    {9, "sComboBox1", K::ItemText, nullptr},
    {10, "sComboBox2", K::ItemText, nullptr},
    {11, "sComboBox3", K::Index, nullptr},
    {12, "Edit_operator", K::Text, nullptr},
    {13, "Edit_IP", K::Text, nullptr},
    {14, "Edit_port", K::Text, nullptr},
    {15, "Edit_int_send", K::Text, nullptr},
    {16, "Edit_int_save", K::Text, nullptr},
    {17, "sEdit_master_N", K::Text, "sEdit1"}, // read into the sticker's stamp first
    {18, "Edit_company", K::Text, nullptr},
    {19, "Edit_adress1", K::Text, nullptr},
    {20, "Edit_adress2", K::Text, nullptr},
    {21, "Edit_adress3", K::Text, nullptr},
    {22, "Edit_phone", K::Text, nullptr},
    {23, "Date_Edit2", K::Text, nullptr},
    {24, "Edit_VIN2", K::Text, nullptr},
    {25, "Edit_VRN2", K::Text, nullptr},
    {26, "Edit_Tach2", K::Text, nullptr},
    {27, "Edit_skzi2", K::Text, nullptr},
    {28, "Edit_w2", K::Text, nullptr},
    {29, "Edit_k2", K::Text, nullptr},
    {30, "Edit_l2", K::Text, nullptr},
    {31, "Edit_tyresize2", K::Text, nullptr},
    {32, "Edit_model", K::Text, nullptr},
    {33, "Edit_year", K::Text, nullptr},
    {34, "Edit_vlad", K::Text, nullptr},
    {35, "Edit_vlad_adress", K::Text, nullptr},
    {36, "Edit_VIN3", K::Text, nullptr},
    {37, "Edit_VRN3", K::Text, nullptr},
    {38, "Edit_odometer3", K::Text, nullptr},
    {39, "Edit_Tach3", K::Text, nullptr},
    {40, "Edit_skzi3", K::Text, nullptr},
    {41, "Edit_temp", K::Text, nullptr},
    {42, "Edit_tyresize3", K::Text, nullptr},
    {43, "Edit_davlenie", K::Text, nullptr},
    {44, "Edit_h", K::Text, nullptr},
    {45, "Edit_W3", K::Text, nullptr},
    {46, "Edit_K3", K::Text, nullptr},
    {47, "Edit_L3", K::Text, nullptr},
    {48, "Edit_plomba_kod", K::Text, nullptr},
    {49, "Edit_plomba_datchik", K::Text, nullptr},
    {50, "Edit_plomba_tach", K::Text, nullptr},
}};

constexpr bool linesAreInOrder() {
    for (int i = 0; i < kLineCount; ++i) {
        if (kLines[static_cast<std::size_t>(i)].line != i)
            return false;
    }
    return true;
}
static_assert(linesAreInOrder(), "the table must list lines 0 to 50 in order");

// How the messages name a line: counted from 1, as a text editor shows it.
int shownLineNumber(int line) {
    return line + 1;
}

QString refusedPrefix() {
    return QStringLiteral("Файл настроек не загружен, ни одно поле не изменено: ");
}

} // namespace

const std::array<LineEntry, kLineCount>& lines() {
    return kLines;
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

QStringList decodeLines(const QByteArray& bytes) {
    QString text;
    auto decodeAfterMark = [&](QStringDecoder::Encoding encoding, qsizetype markSize) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        text = decoder.decode(QByteArrayView(bytes).sliced(markSize));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        decodeAfterMark(QStringDecoder::Utf8, 3);
    else if (bytes.startsWith("\xFF\xFE"))
        decodeAfterMark(QStringDecoder::Utf16LE, 2);
    else if (bytes.startsWith("\xFE\xFF"))
        decodeAfterMark(QStringDecoder::Utf16BE, 2);
    else
        text = core::fromCp1251(bytes);

    QStringList result;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        result << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        result << text.mid(start);
    return result;
}

CheckResult check(const QStringList& fileLines) {
    // The first fault in line order is the one reported, as a line-by-line reader would meet it.
    for (const LineEntry& entry : kLines) {
        if (entry.line >= fileLines.size())
            return core::Failure{missingLineMessage(entry.line, static_cast<int>(fileLines.size()))};
        if (entry.kind == ValueKind::Index && !core::tryStrToInt(fileLines[entry.line]))
            return core::Failure{notAWholeNumberMessage(entry.line, fileLines[entry.line])};
    }
    return fileLines.mid(0, kLineCount);
}

CheckResult parse(const QByteArray& bytes) {
    return check(decodeLines(bytes));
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

} // namespace kalibr::settings
