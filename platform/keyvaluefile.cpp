/*
 * Reads and writes small key=value text files through readRegularFile, which caps each read at 64
 * KiB. fileBytes turns the read outcomes into "no file" or a Russian failure naming the file.
 * readKeyValueFile then parses leniently, skipping bad lines, while readSettingFile checks every
 * line against the given rules and refuses the whole file on any fault. keyValueText builds the
 * bytes these readers parse.
 */
#include "keyvaluefile.h"

#include "core/fieldtext.h"
#include "platform/files.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace kalibr::platform {

namespace {

// The file's bytes; nothing when it is missing; the reason, naming the file, when it cannot be read.
core::Result<std::optional<QByteArray>> fileBytes(const QString& path) {
    // A file of 65536 bytes is read; one of 65537 gives TooLarge.
    const FileRead read = readRegularFile(path, 64 * 1024);
    const QString shown = QDir::toNativeSeparators(path);
    switch (read.outcome) {
    case FileRead::Outcome::Missing:
        // An empty optional, not a failure: a missing name, or a folder, holds no values.
        return std::optional<QByteArray>{};
    case FileRead::Outcome::NotRegular:
        return core::Failure{QStringLiteral("«%1» не обычный файл").arg(shown)};
    case FileRead::Outcome::TooLarge:
        return core::Failure{QStringLiteral("файл «%1» слишком велик").arg(shown)};
    case FileRead::Outcome::Failed:
        return core::Failure{QStringLiteral("не удалось прочитать файл «%1»: %2").arg(shown, read.reason)};
    case FileRead::Outcome::Read:
        break;
    }
    return std::optional<QByteArray>{read.bytes};
}

} // namespace

core::Result<KeyValues> readKeyValueFile(const QString& path) {
    const auto bytes = fileBytes(path);
    if (!bytes)
        return core::Failure{bytes.error()};
    if (!*bytes)
        return KeyValues{};
    KeyValues values;
    // Lenient: invalid UTF-8 becomes replacement characters instead of a refusal.
    const QStringList lines = QString::fromUtf8(**bytes).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // Only the key is trimmed, and a later duplicate overwrites the earlier one: " port = 5 "
        // gives key "port", value " 5 ".
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return values;
}

core::Result<KeyValues> readSettingFile(const QString& path, std::initializer_list<KeyRule> rules) {
    const auto bytes = fileBytes(path);
    if (!bytes)
        return core::Failure{bytes.error()};
    if (!*bytes)
        return KeyValues{};
    const QString shown = QDir::toNativeSeparators(path);
    // Stateless, so hasError afterwards tells whether any sequence in the file was invalid.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(**bytes);
    if (utf8.hasError())
        return core::Failure{
            QStringLiteral("файл «%1» не используется: в нём текст не в кодировке UTF-8").arg(shown)};
    KeyValues values;
    QStringList faults;
    const QStringList lines = text.split(u'\n');
    for (qsizetype at = 0; at < lines.size(); ++at) {
        QString line = lines[at];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString where = QStringLiteral("строка %1").arg(at + 1);
        // Tested before the comment check, after the carriage return is cut: a control character
        // even in a comment line is a fault.
        if (const auto c = core::firstControlCharacter(line)) {
            faults
                << QStringLiteral("%1: управляющий символ (%2)").arg(where, core::controlCharacterCode(*c));
            continue;
        }
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            faults << QStringLiteral("%1: нет «ключ=значение»").arg(where);
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        const KeyRule* rule = std::find_if(rules.begin(), rules.end(),
                                           [&key](const KeyRule& r) { return key == QLatin1String(r.key); });
        if (rule == rules.end()) {
            faults << QStringLiteral("%1: неизвестный ключ «%2»").arg(where, key.left(40));
            continue;
        }
        // The first occurrence stays in values, but the repeat still refuses the file.
        if (values.contains(key)) {
            faults << QStringLiteral("%1: ключ «%2» повторён").arg(where, key);
            continue;
        }
        // Length in UTF-16 units, surrounding spaces included: with maxLength 8, "x=abcdefghi"
        // fails with 9.
        if (value.size() > rule->maxLength) {
            faults << QStringLiteral("%1: значение «%2» длиннее %3 символов (%4)")
                          .arg(where, key)
                          .arg(rule->maxLength)
                          .arg(value.size());
            continue;
        }
        values.insert(key, value);
    }
    // Every fault is gathered first, so one message lists all bad lines.
    if (!faults.isEmpty())
        return core::Failure{QStringLiteral("файл «%1» не используется, пока его не исправят: %2")
                                 .arg(shown, faults.join(QStringLiteral("; ")))};
    return values;
}

QByteArray keyValueText(const QString& comment, const QList<QPair<QString, QString>>& pairs) {
    QString text;
    // An empty comment still writes one "# " line, since splitting an empty string gives one empty
    // part.
    for (const QString& line : comment.split(u'\n'))
        text += QStringLiteral("# ") + line + u'\n';
    for (const auto& [key, value] : pairs)
        text += key + u'=' + value + u'\n';
    return text.toUtf8();
}

} // namespace kalibr::platform
