// The GSM read reply decoder on arbitrary reply bytes: the texts stay within their fields and hold
// no control character (a line break would shift a saved settings file), the intervals are the byte times 10
// and 5, and what was read can be written back as the same block, so that a read followed by a write changes
// nothing on the tachograph.

#include "fuzz_check.h"

#include "core/fieldtext.h"
#include "core/strtoint.h"
#include "device/gsm_block.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace kalibr;
using namespace kalibr::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The frame buffer is zeroed before the reply is read into it: bytes that did not arrive are 0.
    std::array<std::uint8_t, kGsmReadReplyBytes> reply{};
    std::copy_n(data, std::min(size, reply.size()), reply.begin());

    const GsmFields fields = UnpackGsmReply(reply);
    KALIBR_FUZZ_CHECK(fields.serverAddress.size() <= static_cast<qsizetype>(gsm_offset::ServerAddressSize));
    KALIBR_FUZZ_CHECK(fields.serverPort.size() <= static_cast<qsizetype>(gsm_offset::ServerPortSize));
    KALIBR_FUZZ_CHECK(fields.connectionString.size() <=
                      static_cast<qsizetype>(gsm_offset::ConnectionStringSize));
    for (const QString* text : {&fields.serverAddress, &fields.serverPort, &fields.connectionString}) {
        for (const QChar c : *text)
            KALIBR_FUZZ_CHECK(!core::isControlCharacter(c));
    }

    const auto at = [&](std::size_t offset) { return reply[gsm_offset::ReplyData + offset]; };
    KALIBR_FUZZ_CHECK(core::tryStrToInt(fields.transferInterval) == at(gsm_offset::TransferInterval) * 10);
    KALIBR_FUZZ_CHECK(core::tryStrToInt(fields.storageInterval) == at(gsm_offset::StorageInterval) * 5);

    // The checks judge what was read without throwing. Texts read from the tachograph are always
    // Windows-1251 and can be written back, so only the intervals and the server's address and port
    // can fail, each address or port failure exactly when the text is not one.
    bool addressRefused = false, portRefused = false;
    for (const CheckFailure& failure : ValidateGsmIntervals(fields)) {
        const bool address = failure.message == serverAddressMessage(fields.serverAddress);
        const bool port = failure.message == serverPortMessage(fields.serverPort);
        addressRefused = addressRefused || address;
        portRefused = portRefused || port;
        KALIBR_FUZZ_CHECK(failure.fatal || failure.caption == QStringLiteral("Внимание") || address || port);
    }
    if (addressRefused)
        KALIBR_FUZZ_CHECK(!isIpv4Address(fields.serverAddress));
    if (portRefused)
        KALIBR_FUZZ_CHECK(!isServerPort(fields.serverPort));

    // Packed again, the fields give the bytes they came from, with the control bytes inside a text
    // left out and zeros at its end.
    std::array<std::uint8_t, 217> block{};
    PackGsmBlock(fields, block);
    KALIBR_FUZZ_CHECK(block[gsm_offset::TransferInterval] == at(gsm_offset::TransferInterval));
    KALIBR_FUZZ_CHECK(block[gsm_offset::StorageInterval] == at(gsm_offset::StorageInterval));
    std::array<std::uint8_t, kGsmReadReplyBytes> again{};
    again[0] = 0x02;
    again[1] = 0x50;
    std::copy_n(block.begin(), kGsmBlockSize, again.begin() + gsm_offset::ReplyData);
    KALIBR_FUZZ_CHECK(UnpackGsmReply(again) == fields);
    return 0;
}
