#include "setting.h"

#include "core/fieldtext.h"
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

QList<QByteArray> listed(const QByteArray& value) {
    return value.isEmpty() ? QList<QByteArray>{} : value.split(',');
}

bool socketPath(const QByteArray& host) {
    return host.startsWith('/') || host.startsWith('@');
}

// The value libpq does not take for target_session_attrs: a start given it stops after gathering the
// setting's values and before any name lookup or connection.
constexpr char kRefusedValue[] = "-";

} // namespace

bool EffectiveSetting::localSocket() const {
    const QList<QByteArray> addresses = listed(values.value("hostaddr"));
    const QList<QByteArray> hosts = listed(values.value("host"));
    for (const QByteArray& address : addresses)
        if (!address.isEmpty())
            return false;
    for (const QByteArray& host : hosts)
        if (!host.isEmpty() && !socketPath(host))
            return false;
    return true;
}

core::Result<EffectiveSetting> effectiveSetting(const QString& connection) {
    const QByteArray text = connection.toUtf8();
    // libpq alone knows how the text, the service file (~/.pg_service.conf, the system's) and the
    // environment make up a connection: it is asked to start one with a value it refuses, which ends
    // the start once the values are gathered, and they are read back.
    const char* keywords[] = {"dbname", "target_session_attrs", nullptr};
    const char* values[] = {text.constData(), kRefusedValue, nullptr};
    PGconn* probe = PQconnectStartParams(keywords, values, 1);
    if (!probe)
        return core::Failure{QStringLiteral("libpq: нет памяти")};
    const QString error = QString::fromUtf8(PQerrorMessage(probe)).trimmed();
    if (PQstatus(probe) != CONNECTION_BAD || !error.contains(QLatin1String("target_session_attrs"))) {
        PQfinish(probe);
        return core::Failure{error.isEmpty() ? QStringLiteral("строка подключения не прочитана") : error};
    }
    EffectiveSetting effective;
    PQconninfoOption* options = PQconninfo(probe);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->val && qstrcmp(o->keyword, "target_session_attrs") != 0)
            effective.values.insert(o->keyword, o->val);
    PQconninfoFree(options);
    PQfinish(probe);

    // Named by the text itself, or else by its service: a value other than the one the environment and
    // libpq's own defaults give. A value the environment gives is not the setting's choice.
    PQconninfoOption* own = PQconninfoParse(text.constData(), nullptr);
    for (PQconninfoOption* o = own; o && o->keyword; ++o)
        if (o->val && *o->val)
            effective.named.insert(o->keyword);
    if (own)
        PQconninfoFree(own);
    if (PQconninfoOption* defaults = PQconndefaults()) {
        for (PQconninfoOption* o = defaults; o->keyword; ++o) {
            const QByteArray keyword(o->keyword);
            if (effective.values.contains(keyword) && effective.values.value(keyword) != QByteArray(o->val))
                effective.named.insert(keyword);
        }
        PQconninfoFree(defaults);
    }
    effective.named.remove("target_session_attrs");
    return effective;
}

QString unprotectedBySetting(const QString& setting) {
    const auto effective = effectiveSetting(connectionString(setting));
    if (!effective || effective->localSocket() || !effective->named.contains("sslmode"))
        return {};
    const QByteArray mode = effective->values.value("sslmode");
    if (mode == "disable")
        return QStringLiteral(
            "Соединение с сервером общего журнала не шифруется (sslmode=disable): записи и пароль станции "
            "(если сервер спросит его открытым текстом) идут по сети открыто, а сервер не проверяется — "
            "любой, кто встанет между станцией и сервером, может прочитать их или выдать себя за сервер.");
    if (mode == "allow" || mode == "prefer")
        return QStringLiteral(
                   "Шифрование соединения с сервером общего журнала не обязательно (sslmode=%1): посредник в "
                   "сети "
                   "может отказаться от TLS, прочитать записи и получить пароль станции, а сервер не "
                   "проверяется.")
            .arg(QString::fromLatin1(mode));
    if (mode == "require")
        return QStringLiteral(
            "Сервер общего журнала не проверяется (sslmode=require): соединение шифруется, но посредник в "
            "сети может выдать себя за сервер со своим сертификатом и получить записи, а при входе без "
            "SCRAM — и пароль станции.");
    if (mode == "verify-ca")
        return QStringLiteral(
            "Имя сервера общего журнала не сверяется с его сертификатом (sslmode=verify-ca): любой сервер с "
            "сертификатом того же центра сертификации может выдать себя за сервер общего журнала.");
    return {};
}

QString connectionString(const QString& setting) {
    const QString trimmed = setting.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'=') || isUri(trimmed))
        return trimmed;
    return QStringLiteral("service=") + quoted(trimmed);
}

core::Result<void> checkSetting(const QString& setting, bool passwordAllowed) {
    if (setting.contains(u'\n') || setting.contains(u'\r'))
        return core::Failure{QStringLiteral("Строка подключения к базе данных — одна строка.")};
    if (const auto c = core::firstControlCharacter(setting))
        return core::Failure{
            QStringLiteral("В строке подключения к базе данных есть управляющий символ (%1).")
                .arg(core::controlCharacterCode(*c))};
    if (setting.trimmed().size() > kMaxSettingLength)
        return core::Failure{
            QStringLiteral("Строка подключения к базе данных длиннее %1 символов.").arg(kMaxSettingLength)};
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
    const auto values =
        platform::readSettingFile(settingFile(configFolder), {{"database", kMaxSettingLength}});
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
