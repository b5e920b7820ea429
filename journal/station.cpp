#include "station.h"

#include "platform/files.h"
#include "platform/keyvaluefile.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace kalibr::journal {

namespace {

constexpr qsizetype kMaxNameLength = 100;
// A UUID is 36 characters; a longer id is no id of ours.
constexpr int kMaxIdLength = 64;

QString newStationId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString stationFile(const QString& configFolder) {
    return QDir(configFolder).filePath(QString::fromLatin1(kStationFileName));
}

QString fileComment() {
    return QStringLiteral("Станция мастерской: её постоянный код (id) и имя (name) в журнале.\n"
                          "Без имени станция называется по имени компьютера.");
}

QByteArray stationText(const QString& id, const QString& name) {
    QList<QPair<QString, QString>> pairs{{QStringLiteral("id"), id}};
    if (!name.isEmpty())
        pairs.append({QStringLiteral("name"), name});
    return platform::keyValueText(fileComment(), pairs);
}

core::Result<platform::KeyValues> readStation(const QString& configFolder) {
    // Read as strictly as the workshop's details: a file with a control character, an unknown key or a
    // value too long is named and none of it is used (the records then carry the host name, and no
    // record is sent) until it is mended.
    auto values = platform::readSettingFile(stationFile(configFolder),
                                            {{"id", kMaxIdLength}, {"name", int(kMaxNameLength)}});
    if (!values)
        return core::Failure{QStringLiteral("Станция: %1.").arg(values.error())};
    return values;
}

// Makes station.conf with a new id when there is none: written beside it and linked under its name, so
// that a file another program made a moment ago is kept, and with it its id.
core::Result<void> makeStationFile(const QString& configFolder) {
    if (!QDir().mkpath(configFolder))
        return core::Failure{QStringLiteral("Станция: не удалось создать папку «%1».")
                                 .arg(QDir::toNativeSeparators(configFolder))};
    const QByteArray text = stationText(newStationId(), QString());
    QByteArray temporary = QFile::encodeName(QDir(configFolder).filePath(QStringLiteral(".station-XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return core::Failure{QStringLiteral("Станция: %1.").arg(platform::writeErrorInWords(errno))};
    const bool written =
        ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    int linked = written ? ::link(temporary.constData(), QFile::encodeName(stationFile(configFolder))) : -1;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!written)
        return core::Failure{QStringLiteral("Станция: %1.").arg(platform::writeErrorInWords(error))};
    if (linked != 0 && linkError != EEXIST)
        return core::Failure{QStringLiteral("Станция: %1.").arg(platform::writeErrorInWords(linkError))};
    platform::syncFolder(configFolder);
    return {};
}

} // namespace

QString hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString userLogin() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    for (const char* variable : {"LOGNAME", "USER"})
        if (const QString name = qEnvironmentVariable(variable); !name.isEmpty())
            return name;
    return QString::number(::geteuid());
}

QString namedStation(const QString& configFolder) {
    const auto values = readStation(configFolder);
    return values ? values->value(QStringLiteral("name")).trimmed() : QString();
}

QString stationName(const QString& configFolder) {
    const QString named = namedStation(configFolder);
    return named.isEmpty() ? hostName() : named;
}

core::Result<QString> stationId(const QString& configFolder) {
    auto values = readStation(configFolder);
    if (values && values->isEmpty()) {
        if (auto made = makeStationFile(configFolder); !made)
            return core::Failure{made.error()};
        values = readStation(configFolder);
    }
    if (!values)
        return core::Failure{values.error()};
    const QString id = values->value(QStringLiteral("id")).trimmed();
    if (!QUuid::fromString(id).isNull())
        return id;
    // A file without a sound id (edited by hand): it gets one, its name kept.
    const QString made = newStationId();
    if (auto written = platform::writeFileWhole(
            stationFile(configFolder), stationText(made, values->value(QStringLiteral("name")).trimmed()));
        !written)
        return core::Failure{written.error()};
    return made;
}

core::Result<void> nameStation(const QString& name, const QString& configFolder) {
    const QString trimmed = name.trimmed();
    for (QChar c : trimmed)
        if (c.category() == QChar::Other_Control)
            return core::Failure{QStringLiteral("В имени станции не может быть управляющих символов и "
                                                "переводов строки.")};
    if (trimmed.size() > kMaxNameLength)
        return core::Failure{QStringLiteral("Имя станции длиннее %1 символов.").arg(kMaxNameLength)};
    const auto id = stationId(configFolder);
    if (!id)
        return core::Failure{id.error()};
    return platform::writeFileWhole(stationFile(configFolder), stationText(*id, trimmed));
}

} // namespace kalibr::journal
