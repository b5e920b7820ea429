// The identity reply decoder on arbitrary reply bytes: the four texts stay within their fields and
// hold no NUL, and the SKZI list number is one of the table's or none.

#include "fuzz_check.h"

#include "device/frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace kalibr::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reply area is read whole whatever arrived; bytes that did not arrive stay zero.
    TIdentityArea reply{};
    std::copy_n(data, std::min(size, reply.size()), reply.begin());

    const TDeviceIdentity identity = decodeDeviceIdentity(reply);
    KALIBR_FUZZ_CHECK(identity.tachographNumber.size() <= static_cast<qsizetype>(kIdentityNumberSize));
    KALIBR_FUZZ_CHECK(identity.fbuText.size() <= static_cast<qsizetype>(kIdentityFbuSize));
    KALIBR_FUZZ_CHECK(identity.skziNumberTail.size() <= static_cast<qsizetype>(kSkziNumberPartSize));
    KALIBR_FUZZ_CHECK(identity.skziNumberHead.size() <= static_cast<qsizetype>(kSkziNumberPartSize));
    for (const QString* text :
         {&identity.tachographNumber, &identity.fbuText, &identity.skziNumberTail, &identity.skziNumberHead})
        KALIBR_FUZZ_CHECK(!text->contains(QChar(0)));

    const QString numberText = tachographNumberText(identity);
    KALIBR_FUZZ_CHECK(numberText.startsWith(identity.tachographNumber));
    KALIBR_FUZZ_CHECK(numberText.endsWith(identity.fbuText));
    const QString skziText = skziNumberText(identity);
    KALIBR_FUZZ_CHECK(skziText == identity.skziNumberHead + u'-' + identity.skziNumberTail);

    if (const std::optional<QString> listNumber = SkziListNumber(skziText)) {
        const bool known = std::any_of(kSkziPatterns.begin(), kSkziPatterns.end(), [&](const SkziPattern& p) {
            return p.listNumber == *listNumber && skziText.contains(p.pattern);
        });
        KALIBR_FUZZ_CHECK(known);
    }
    return 0;
}
