#include "workshop.h"

#include "platform/files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace kalibr::job {

namespace {

// The file's keys, each with its member.
struct Key {
    const char* name;
    QString WorkshopDetails::*member;
};
constexpr Key kKeys[] = {
    {"workshop_number", &WorkshopDetails::workshopNumber},
    {"stamp", &WorkshopDetails::stamp},
    {"company", &WorkshopDetails::company},
    {"address1", &WorkshopDetails::address1},
    {"address2", &WorkshopDetails::address2},
    {"address3", &WorkshopDetails::address3},
    {"phone", &WorkshopDetails::phone},
};

// A few hundred bytes in use; anything far larger is no file of ours.
constexpr qint64 kMaxBytes = 64 * 1024;

QString unreadable(const QString& path, const QString& why) {
    return QStringLiteral("Сведения о мастерской не загружены из файла «%1»: %2. Поля мастерской пусты; "
                          "они будут сохранены заново.")
        .arg(QDir::toNativeSeparators(path), why);
}

} // namespace

WorkshopDetails workshopDetails(const Job& job) {
    return {job[WorkshopNumber], job.stamp,     job[Company], job[Address1],
            job[Address2],       job[Address3], job[Phone]};
}

void setWorkshopDetails(Job& job, const WorkshopDetails& details) {
    job[WorkshopNumber] = details.workshopNumber;
    job.stamp = details.stamp;
    job[Company] = details.company;
    job[Address1] = details.address1;
    job[Address2] = details.address2;
    job[Address3] = details.address3;
    job[Phone] = details.phone;
}

QString workshopDetailsPath(const QString& configFolder) {
    return QDir(configFolder).filePath(QStringLiteral("workshop.json"));
}

core::Result<std::optional<WorkshopDetails>> loadWorkshopDetails(const QString& configFolder) {
    const QString path = workshopDetailsPath(configFolder);
    const platform::FileRead read = platform::readRegularFile(path, kMaxBytes);
    switch (read.outcome) {
    case platform::FileRead::Outcome::Missing:
        return std::optional<WorkshopDetails>{};
    case platform::FileRead::Outcome::NotRegular:
        return core::Failure{unreadable(path, QStringLiteral("это не обычный файл"))};
    case platform::FileRead::Outcome::TooLarge:
        return core::Failure{unreadable(path, QStringLiteral("файл слишком велик"))};
    case platform::FileRead::Outcome::Failed:
        return core::Failure{unreadable(path, read.reason)};
    case platform::FileRead::Outcome::Read:
        break;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return core::Failure{unreadable(path, QStringLiteral("файл повреждён"))};
    const QJsonObject object = document.object();
    WorkshopDetails details;
    for (const Key& key : kKeys) {
        const QJsonValue value = object.value(QLatin1String(key.name));
        if (!value.isUndefined() && !value.isString())
            return core::Failure{unreadable(path, QStringLiteral("файл повреждён"))};
        details.*key.member = value.toString();
    }
    return std::optional<WorkshopDetails>{details};
}

core::Result<void> saveWorkshopDetails(const QString& configFolder, const WorkshopDetails& details) {
    QJsonObject object;
    for (const Key& key : kKeys)
        object.insert(QLatin1String(key.name), details.*key.member);
    if (!QDir().mkpath(configFolder))
        return core::Failure{
            QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(configFolder))};
    return platform::writeFileWhole(workshopDetailsPath(configFolder), QJsonDocument(object).toJson());
}

} // namespace kalibr::job
