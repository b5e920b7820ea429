/*
 * Moves the workshop's details between a Job and a JSON file in the configuration folder.
 * loadWorkshopDetails reads the file through readFile, which sorts it into missing, unreadable or
 * a parsed object. It then passes each value kKeys lists through refusal and collects one message
 * for every value it turns down. saveWorkshopDetails reads the same file again before writing, so
 * that a value refused at load is written back in place of the blank its field was left with.
 * kKeys is the one list both directions walk, pairing each JSON key with its WorkshopDetails
 * member.
 */
#include "workshop.h"

#include "core/fieldtext.h"
#include "platform/files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace kalibr::job {

namespace {

// The file's keys, each with its member, the name a message gives its field and the longest value taken.
struct Key {
    const char* name;
    // A pointer to member, read and written as details.*member, so one loop serves every field.
    QString WorkshopDetails::*member;
    const char* fieldName;
    int maxLength;
};
// The order here is the order of the lines in the refusal warning.
const Key kKeys[] = {
    {"workshop_number", &WorkshopDetails::workshopNumber, "Номер мастерской", kWorkshopNumberMaxLength},
    {"stamp", &WorkshopDetails::stamp, "Клеймо", kDetailMaxLength},
    {"company", &WorkshopDetails::company, "Название мастерской", kDetailMaxLength},
    {"address1", &WorkshopDetails::address1, "Адрес мастерской, строка 1", kDetailMaxLength},
    {"address2", &WorkshopDetails::address2, "Адрес мастерской, строка 2", kDetailMaxLength},
    {"address3", &WorkshopDetails::address3, "Адрес мастерской, строка 3", kDetailMaxLength},
    {"phone", &WorkshopDetails::phone, "Телефон мастерской", kDetailMaxLength},
};

// A few hundred bytes in use; anything far larger is no file of ours.
constexpr qint64 kMaxBytes = 64 * 1024;

// The failure loadWorkshopDetails gives for an Unreadable file; `why` is the reason readFile
// found.
QString unreadable(const QString& path, const QString& why) {
    return QStringLiteral("Сведения о мастерской не загружены из файла «%1»: %2. Поля мастерской пусты; "
                          "файл останется как есть, пока вы не заполните их.")
        .arg(QDir::toNativeSeparators(path), why);
}

// Called only from refusal, with a value that is defined and not a string.
QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return QStringLiteral("число");
    case QJsonValue::Bool:
        return QStringLiteral("логическое значение");
    case QJsonValue::Array:
        return QStringLiteral("список");
    case QJsonValue::Object:
        return QStringLiteral("объект");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("не текст");
    }
}

// Why a kept value cannot be taken into its field, or nothing when it can. A missing key is an empty
// value, as an older file has it.
std::optional<QString> refusal(const QJsonValue& value, const Key& key) {
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        return QStringLiteral("не текст, а %1").arg(typeName(value));
    const QString text = value.toString();
    // Control characters are looked for before length, so a value with both is refused for the
    // control character.
    if (const auto c = core::firstControlCharacter(text))
        return QStringLiteral("есть управляющий символ (%1)").arg(core::controlCharacterCode(*c));
    // Length counts UTF-16 code units: with kWorkshopNumberMaxLength 17, an 18-character workshop
    // number gives "длиннее 17 символов (18)".
    if (text.size() > key.maxLength)
        return QStringLiteral("длиннее %1 символов (%2)").arg(key.maxLength).arg(text.size());
    return std::nullopt;
}

// Missing comes first so that a default ReadFile, returned as {}, means no file.
enum class FileState { Missing, Unreadable, Read };

struct ReadFile {
    FileState state = FileState::Missing;
    QJsonObject object;
    QString reason; // why it is unreadable
};

// At most kMaxBytes are read; every outcome but Missing and a parsed object is Unreadable with its
// reason.
ReadFile readFile(const QString& path) {
    const platform::FileRead read = platform::readRegularFile(path, kMaxBytes);
    switch (read.outcome) {
    case platform::FileRead::Outcome::Missing:
        return {};
    case platform::FileRead::Outcome::NotRegular:
        return {FileState::Unreadable, {}, QStringLiteral("это не обычный файл")};
    case platform::FileRead::Outcome::TooLarge:
        return {FileState::Unreadable, {}, QStringLiteral("файл слишком велик")};
    case platform::FileRead::Outcome::Failed:
        return {FileState::Unreadable, {}, read.reason};
    case platform::FileRead::Outcome::Read:
        break;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    // Valid JSON that is an array or a scalar counts as damaged too, since only an object has keys
    // to look up.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {FileState::Unreadable, {}, QStringLiteral("файл повреждён")};
    return {FileState::Read, document.object(), {}};
}

} // namespace

// The braces follow WorkshopDetails' member order; the stamp is a member of Job, not one of its
// indexed fields.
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

core::Result<std::optional<KeptWorkshopDetails>> loadWorkshopDetails(const QString& configFolder) {
    const QString path = workshopDetailsPath(configFolder);
    const ReadFile file = readFile(path);
    if (file.state == FileState::Missing)
        return std::optional<KeptWorkshopDetails>{};
    if (file.state == FileState::Unreadable)
        return core::Failure{unreadable(path, file.reason)};
    KeptWorkshopDetails kept;
    QStringList refused;
    // A refused key is skipped, so its member keeps the empty string of a fresh
    // KeptWorkshopDetails. A missing key reads as Undefined, which refusal lets through and
    // toString turns into an empty string.
    for (const Key& key : kKeys) {
        const QJsonValue value = file.object.value(QLatin1String(key.name));
        if (const auto why = refusal(value, key)) {
            refused << QStringLiteral("«%1» (%2): %3")
                           .arg(QLatin1String(key.name), QString::fromUtf8(key.fieldName), *why);
            continue;
        }
        kept.details.*key.member = value.toString();
    }
    if (!refused.isEmpty())
        kept.refused =
            QStringLiteral("Не все сведения о мастерской взяты из файла «%1»:\n%2\nЭти поля оставлены "
                           "пустыми; в файле их значения останутся, пока вы не введёте новые.")
                .arg(QDir::toNativeSeparators(path), refused.join(u'\n'));
    return std::optional<KeptWorkshopDetails>{kept};
}

core::Result<void> saveWorkshopDetails(const QString& configFolder, const WorkshopDetails& details) {
    const QString path = workshopDetailsPath(configFolder);
    // The file is read again here rather than remembered from the load, so what the file holds now
    // is what is kept.
    const ReadFile file = readFile(path);
    QJsonObject object;
    // Stays true only while every member seen so far is empty.
    bool blank = true;
    for (const Key& key : kKeys) {
        const QString& value = details.*key.member;
        blank = blank && value.isEmpty();
        const QJsonValue held = file.object.value(QLatin1String(key.name));
        // A value the start could not take left its field empty; that blank does not replace it.
        if (value.isEmpty() && file.state == FileState::Read && refusal(held, key))
            object.insert(QLatin1String(key.name), held);
        else
            object.insert(QLatin1String(key.name), value);
    }
    // With a Missing file, all-blank details are still written, as an object of empty strings.
    // When something was typed, an unreadable file is replaced by the new object alone, since
    // file.object is empty for it.
    if (blank && file.state == FileState::Unreadable)
        return {}; // nothing typed yet over a file that could not be read: it stays for a look
    if (!QDir().mkpath(configFolder))
        return core::Failure{
            QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(configFolder))};
    return platform::writeFileWhole(path, QJsonDocument(object).toJson());
}

} // namespace kalibr::job
