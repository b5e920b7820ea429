#include "keyvaluefile.h"

#include "platform/files.h"

#include <QDir>
#include <QStringList>

namespace kalibr::platform {

core::Result<KeyValues> readKeyValueFile(const QString& path) {
    const FileRead read = readRegularFile(path, 64 * 1024);
    const QString shown = QDir::toNativeSeparators(path);
    switch (read.outcome) {
    case FileRead::Outcome::Missing:
        return KeyValues{};
    case FileRead::Outcome::NotRegular:
        return core::Failure{QStringLiteral("«%1» не обычный файл").arg(shown)};
    case FileRead::Outcome::TooLarge:
        return core::Failure{QStringLiteral("файл «%1» слишком велик").arg(shown)};
    case FileRead::Outcome::Failed:
        return core::Failure{QStringLiteral("не удалось прочитать файл «%1»: %2").arg(shown, read.reason)};
    case FileRead::Outcome::Read:
        break;
    }
    KeyValues values;
    const QStringList lines = QString::fromUtf8(read.bytes).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return values;
}

QByteArray keyValueText(const QString& comment, const QList<QPair<QString, QString>>& pairs) {
    QString text;
    for (const QString& line : comment.split(u'\n'))
        text += QStringLiteral("# ") + line + u'\n';
    for (const auto& [key, value] : pairs)
        text += key + u'=' + value + u'\n';
    return text.toUtf8();
}

} // namespace kalibr::platform
