#include "setting.h"

#include "platform/files.h"
#include "platform/keyvaluefile.h"

#include <QDir>
#include <QRegularExpression>

#include <libpq-fe.h>

namespace kalibr::records {

namespace {

QString settingFile(const QString& configFolder) {
    return QDir(configFolder).filePath(QString::fromLatin1(kSettingFileName));
}

bool isUri(const QString& setting) {
    return setting.startsWith(QStringLiteral("postgresql://")) ||
           setting.startsWith(QStringLiteral("postgres://"));
}

// The options libpq reads from the setting, or null with its reason.
PQconninfoOption* parsed(const QString& setting, QString* reason) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString(setting).toUtf8().constData(), &error);
    if (!options && reason)
        *reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("нет памяти");
    if (error)
        PQfreemem(error);
    return options;
}

// A value as a connection string writes it: bare when it can be, else in single quotes.
QString quoted(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

} // namespace

QString connectionString(const QString& setting) {
    const QString trimmed = setting.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'=') || isUri(trimmed))
        return trimmed;
    return QStringLiteral("service=") + quoted(trimmed);
}

core::Result<void> checkSetting(const QString& setting, bool passwordAllowed) {
    if (setting.contains(u'\n') || setting.contains(u'\r'))
        return core::Failure{QStringLiteral("Строка подключения к базе данных — одна строка.")};
    QString reason;
    PQconninfoOption* options = parsed(setting, &reason);
    if (!options)
        return core::Failure{QStringLiteral("Строка подключения к базе данных неверна: %1").arg(reason)};
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(options);
    if (password && !passwordAllowed)
        return core::Failure{QStringLiteral(
            "Пароль в строке подключения не сохраняется. Укажите его в файле ~/.pgpass (или в файле служб "
            "PostgreSQL), а в строке подключения — только сервер, базу данных и пользователя.")};
    return {};
}

QString shownSetting(const QString& setting) {
    // Masked in the text as given, so that the administrator recognises the setting; done on the text
    // rather than on libpq's reading of it, so that a setting libpq cannot read is masked all the same.
    QString shown = connectionString(setting);
    if (isUri(shown)) {
        shown.replace(QRegularExpression(QStringLiteral("(://[^:/@\\s]*:)[^@\\s]*@")),
                      QStringLiteral("\\1***@"));
        shown.replace(QRegularExpression(QStringLiteral("([?&]password=)[^&\\s]*")),
                      QStringLiteral("\\1***"));
        return shown;
    }
    shown.replace(QRegularExpression(QStringLiteral(
                      "((?:^|\\s)password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|(?:[^\\s\\\\]|\\\\.)*)")),
                  QStringLiteral("\\1***"));
    return shown;
}

core::Result<QString> databaseSetting(const QString& configFolder) {
    const auto values = platform::readKeyValueFile(settingFile(configFolder));
    if (!values)
        return core::Failure{QStringLiteral("Общий журнал: %1.").arg(values.error())};
    return values->value(QStringLiteral("database")).trimmed();
}

core::Result<void> setDatabaseSetting(const QString& setting, const QString& configFolder) {
    const QString trimmed = setting.trimmed();
    if (!trimmed.isEmpty())
        if (auto checked = checkSetting(trimmed); !checked)
            return checked;
    if (!QDir().mkpath(configFolder))
        return core::Failure{
            QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(configFolder))};
    const QString comment = QStringLiteral(
        "Общий журнал мастерской: база данных PostgreSQL, куда станция отправляет свои записи.\n"
        "database — строка подключения libpq, URI или имя службы; пустое значение — только журнал станции.\n"
        "Пароль здесь не пишется: он берётся из ~/.pgpass, файла служб или окружения.");
    return platform::writeFileWhole(settingFile(configFolder),
                                    platform::keyValueText(comment, {{QStringLiteral("database"), trimmed}}));
}

} // namespace kalibr::records
