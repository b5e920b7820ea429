#include "gsm_block.h"

#include "core/captions.h"
#include "core/fieldtext.h"
#include "core/strtoint.h"
#include "core/textcodec.h"
#include "device/field_writer.h"

#include <QList>
#include <QStringBuilder>
#include <QStringView>

#include <array>
#include <stdexcept>
#include <utility>

namespace kalibr::device {

namespace {

const QString kAttention = QStringLiteral("Внимание"); // without the exclamation mark

// One to three digits: a part of a dotted address or a port's digits, no sign, no space.
bool isDigits(QStringView text, qsizetype most) {
    if (text.isEmpty() || text.size() > most)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

bool isIpv4Address(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts)
        if (!isDigits(part, 3) || part.toInt() > 255)
            return false;
    return true;
}

bool isServerPort(const QString& text) {
    return isDigits(text, 5) && text.toInt() >= 1 && text.toInt() <= 65535;
}

QString serverAddressMessage(const QString& text) {
    return QStringLiteral("Некорректно введён IP адрес сервера: «%1»!\n"
                          " Нужны четыре числа от 0 до 255 через точку, например 192.168.100.10.")
        .arg(core::quotedInMessage(text));
}

QString serverPortMessage(const QString& text) {
    return QStringLiteral("Некорректно введён порт сервера: «%1»!\n"
                          " Значение должно быть в пределах от 1 до 65535.")
        .arg(core::quotedInMessage(text));
}

CheckFailures ValidateGsmIntervals(const GsmFields& fields) {
    CheckFailures failures;
    auto check = [&](const QString& text, int low, int high, const QString& message) {
        const auto value = core::tryStrToInt(text);
        if (!value) {
            failures.push_back({core::conversionErrorMessage(text), {}, true});
            return false;
        }
        if (*value < low || *value > high)
            failures.push_back({message, kAttention});
        return true;
    };
    if (!check(fields.transferInterval, 10, 2500,
               QStringLiteral("Некорректно введен интервал передачи данных!\n"
                              " Значение должно быть в пределах от 10 до 2500 секунд.")))
        return failures;
    if (!check(fields.storageInterval, 5, 1200,
               QStringLiteral("Некорректно введен интервал сохранения данных!\n"
                              " Значение должно быть в пределах от 5 до 1200 секунд.")))
        return failures;
    if (!failures.empty())
        return failures;
    // A control character would go into the block as its byte, and into the journal's row.
    const QString control = core::firstControlCharacterMessage({
        {QStringLiteral("IP адресс"), &fields.serverAddress},
        {QStringLiteral("Порт"), &fields.serverPort},
        {QStringLiteral("Строка подключения"), &fields.connectionString},
    });
    if (!control.isEmpty()) {
        failures.push_back({control, core::attentionCaption()});
        return failures;
    }
    // The texts go to the tachograph in Windows-1251: a character it cannot hold would arrive as "?".
    const QString outside = core::firstOutsideCp1251Message({
        {QStringLiteral("IP адресс"), &fields.serverAddress},
        {QStringLiteral("Порт"), &fields.serverPort},
        {QStringLiteral("Строка подключения"), &fields.connectionString},
    });
    if (!outside.isEmpty()) {
        failures.push_back({outside, core::attentionCaption()});
        return failures;
    }
    // A connection string longer than its field would be cut at the 50th character, the password
    // most likely. The address and the port have checks of their own that no longer text passes.
    checkTextWidths(failures, {{QStringLiteral("Строка подключения"), &fields.connectionString,
                                gsm_offset::ConnectionStringSize}});
    // The tachograph takes the address and the port as texts and would store any; one it cannot
    // reach the server with would only show as data that never arrives.
    if (!isIpv4Address(fields.serverAddress))
        failures.push_back({serverAddressMessage(fields.serverAddress), core::attentionCaption()});
    if (!isServerPort(fields.serverPort))
        failures.push_back({serverPortMessage(fields.serverPort), core::attentionCaption()});
    return failures;
}

void PackGsmBlock(const GsmFields& fields, TBlockArea& blockArea) {
    namespace o = gsm_offset;
    static_assert(kBlockAreaSize >= kGsmBlockPrefill);
    std::fill_n(blockArea.begin(), kGsmBlockPrefill, std::uint8_t{0xFF});
    putText(blockArea, o::ServerAddress, o::ServerAddressSize, fields.serverAddress, 0x00);
    putText(blockArea, o::ServerPort, o::ServerPortSize, fields.serverPort, 0x00);
    putText(blockArea, o::ConnectionString, o::ConnectionStringSize, fields.connectionString, 0x00);
    blockArea[o::TransferInterval] = lowByte(core::StrToInt(fields.transferInterval) / 10);
    blockArea[o::StorageInterval] = lowByte(core::StrToInt(fields.storageInterval) / 5);
}

TGsmBlock PackGsmBlock(const GsmFields& fields) {
    TBlockArea area;
    PackGsmBlock(fields, area);
    TGsmBlock block;
    std::copy_n(area.begin(), block.size(), block.begin());
    return block;
}

bool isGsmReplyValid(std::span<const std::uint8_t> reply) {
    return reply.size() >= kGsmReplyFieldsEnd && reply[0] == kFrameStart && reply[1] == kFrameMarker;
}

GsmFields UnpackGsmReply(std::span<const std::uint8_t> reply) {
    namespace o = gsm_offset;
    if (reply.size() < o::ReplyData + o::StorageInterval + 1)
        throw std::length_error("GSM read reply shorter than 77 bytes");
    // Control bytes give no character: a line break taken into a field would shift every line after
    // it in a saved settings file, and a DEL would be refused when the field is written back.
    auto text = [&](std::size_t offset, std::size_t width) {
        std::array<unsigned char, o::ConnectionStringSize> printable{}; // the widest field
        std::size_t count = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t b = reply[o::ReplyData + offset + i];
            if (isGsmTextByte(b))
                printable[count++] = b;
        }
        return core::fromCp1251(printable.data(), count);
    };
    GsmFields fields;
    fields.serverAddress = text(o::ServerAddress, o::ServerAddressSize);
    fields.serverPort = text(o::ServerPort, o::ServerPortSize);
    fields.connectionString = text(o::ConnectionString, o::ConnectionStringSize);
    fields.transferInterval = QString::number(reply[o::ReplyData + o::TransferInterval] * 10);
    fields.storageInterval = QString::number(reply[o::ReplyData + o::StorageInterval] * 5);
    return fields;
}

namespace {

// Where the content of one part of the connection string begins and ends: surrounding spaces and
// quotes left out.
std::pair<qsizetype, qsizetype> partContent(QStringView part) {
    qsizetype begin = 0;
    qsizetype end = part.size();
    while (begin < end && part[begin].isSpace())
        ++begin;
    while (end > begin && part[end - 1].isSpace())
        --end;
    if (begin < end && part[begin] == u'"')
        ++begin;
    if (end > begin && part[end - 1] == u'"')
        --end;
    return {begin, end};
}

// The connection string with the content of every part after the access point replaced: surrounding
// spaces and quotes kept, an empty part left as it is.
QString replaceSecrets(const QString& connectionString, QStringView replacement) {
    const QList<QStringView> parts = QStringView(connectionString).split(u',');
    QString replaced = parts.front().toString(); // the access point is no secret
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto [begin, end] = partContent(parts[i]);
        replaced += u',';
        if (begin == end)
            replaced += parts[i]; // nothing in it, so nothing to hide
        else
            replaced += parts[i].left(begin) % replacement % parts[i].mid(end);
    }
    return replaced;
}

constexpr QStringView kMask = u"***";

} // namespace

QString maskConnectionString(const QString& connectionString) {
    return replaceSecrets(connectionString, kMask);
}

QString withoutLoginAndPassword(const QString& connectionString) {
    return replaceSecrets(connectionString, {});
}

bool holdsMask(const QString& connectionString) {
    const QList<QStringView> parts = QStringView(connectionString).split(u',');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto [begin, end] = partContent(parts[i]);
        if (parts[i].sliced(begin, end - begin) == kMask)
            return true;
    }
    return false;
}

QString maskedConnectionStringMessage() {
    return QStringLiteral("В строке подключения вместо логина или пароля стоит «***»: так они скрываются "
                          "в журнале, а настоящие не сохраняются.\n"
                          " Введите логин и пароль оператора связи и повторите запись.");
}

} // namespace kalibr::device
