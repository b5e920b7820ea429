/*
 * Loads the GSM operator presets from a JSON file. loadGsmPresets reads the file as a regular file
 * of at most 1 MB and parses it as JSON. parse then walks the document into GsmPresets and throws
 * Malformed at the first missing or mistyped part. Every failure (file, JSON syntax or shape)
 * becomes a core::Failure message naming the file, so Malformed never leaves this file.
 * GsmPresets::find and GsmOperatorPreset::connectionString then serve the loaded data.
 */
#include "gsm_presets.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kalibr::device {

namespace {

// Carries the first shape error from parse to loadGsmPresets, which catches it and puts reason
// after the file name in its sentence.
struct Malformed {
    QString reason;
};

// Gives the key's text. A missing key or any non-string value (number, null, object) throws, with
// where appended to name the section or entry, e.g. "нет текстового поля «login» в записи 2 списка
// «operators»".
QString requiredText(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw Malformed{QStringLiteral("нет текстового поля «%1»%2").arg(key, where)};
    return value.toString();
}

// Checks run in order: the root object, then defaultServer's address and port, then each operator.
// The first failure ends the whole parse, so one bad entry discards every preset. An empty
// operators array passes and gives no operators.
GsmPresets parse(const QJsonDocument& document) {
    if (!document.isObject())
        throw Malformed{QStringLiteral("файл должен содержать объект JSON")};
    const QJsonObject root = document.object();
    GsmPresets presets;

    const QJsonValue server = root.value(QStringLiteral("defaultServer"));
    if (!server.isObject())
        throw Malformed{QStringLiteral("нет раздела «defaultServer»")};
    const QString inServer = QStringLiteral(" в разделе «defaultServer»");
    presets.defaultServerAddress = requiredText(server.toObject(), QStringLiteral("address"), inServer);
    presets.defaultServerPort = requiredText(server.toObject(), QStringLiteral("port"), inServer);

    const QJsonValue operators = root.value(QStringLiteral("operators"));
    if (!operators.isArray())
        throw Malformed{QStringLiteral("нет списка «operators»")};
    // Counts from 1 so that messages number entries as a person would: the third array element is
    // "запись 3".
    int number = 0;
    for (const QJsonValue& entry : operators.toArray()) {
        ++number;
        if (!entry.isObject())
            throw Malformed{QStringLiteral("запись %1 списка «operators» не является объектом").arg(number)};
        const QJsonObject object = entry.toObject();
        const QString where = QStringLiteral(" в записи %1 списка «operators»").arg(number);
        GsmOperatorPreset preset;
        preset.name = requiredText(object, QStringLiteral("name"), where);
        preset.accessPoint = requiredText(object, QStringLiteral("accessPoint"), where);
        preset.login = requiredText(object, QStringLiteral("login"), where);
        preset.password = requiredText(object, QStringLiteral("password"), where);
        presets.operators.push_back(preset);
    }
    return presets;
}

} // namespace

// Joins the three texts as they stand. For example, access point internet with an empty login and
// password gives "internet","","".
QString GsmOperatorPreset::connectionString() const {
    const QChar q = u'"';
    return q + accessPoint + q + u',' + q + login + q + u',' + q + password + q;
}

// Linear search by exact, case-sensitive name; with duplicate names the earlier entry wins. The
// pointer points into operators and is only good while that vector is unchanged.
const GsmOperatorPreset* GsmPresets::find(const QString& name) const {
    for (const auto& preset : operators) {
        if (preset.name == name)
            return &preset;
    }
    return nullptr;
}

QString gsmPresetsFileName() {
    return QStringLiteral("gsm_presets.json");
}

GsmPresetsLoad loadGsmPresets(const QString& path) {
    // Absolute path with native separators, so the message shows where the file was looked for
    // even when path was relative.
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    auto failure = [&](const QString& reason) {
        return GsmPresetsLoad{
            core::Failure{QStringLiteral("Не удалось прочитать настройки операторов GSM из файла\n%1:\n%2.")
                              .arg(shown, reason)}};
    };
    // Read as a regular file only, without waiting on the open: a FIFO or a terminal in the file's
    // place held the window for ever. The shipped file is a few kilobytes.
    constexpr qint64 kMaxBytes = 1024 * 1024;
    const platform::FileRead read = platform::readRegularFile(path, kMaxBytes);
    // Only Read falls through to parsing; every other outcome returns its own failure.
    switch (read.outcome) {
    case platform::FileRead::Outcome::Read:
        break;
    case platform::FileRead::Outcome::Missing:
        return failure(QStringLiteral("файл не найден"));
    case platform::FileRead::Outcome::NotRegular:
        return failure(
            QStringLiteral("на месте файла находится не обычный файл, а канал, терминал или устройство"));
    case platform::FileRead::Outcome::TooLarge:
        return failure(QStringLiteral("файл больше 1 МБ"));
    case platform::FileRead::Outcome::Failed:
        return failure(QStringLiteral("файл не открывается (%1)").arg(read.reason));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &parseError);
    // parseError.offset is the position Qt reports within read.bytes.
    if (parseError.error != QJsonParseError::NoError)
        return failure(QStringLiteral("ошибка в записи JSON у символа %1 (%2)")
                           .arg(parseError.offset)
                           .arg(parseError.errorString()));
    // Only Malformed is caught, the one exception parse itself throws.
    try {
        return GsmPresetsLoad{parse(document)};
    } catch (const Malformed& malformed) {
        return failure(malformed.reason);
    }
}

} // namespace kalibr::device
