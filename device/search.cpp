/*
 * Scans the serial ports in ascending order, first with a bare open and close, then with a probe
 * through the session, and collects refused ports and sent probes into one result that the
 * not-found message later reads. The callbacks and stop token in the events steer the scan, and
 * the remaining functions turn port-list text into a port index and back.
 */
#include "search.h"

#include "core/strtoint.h"

#include <cerrno>

namespace kalibr::device {

SearchResult searchTachograph(const SearchEvents& events) {
    SearchResult result;
    auto& backend = platform::serialBackend();
    for (int index = 0; index < platform::kLastPortNumber; ++index) {
        if (events.stop.stopRequested()) {
            result.stopped = true;
            break;
        }
        // First only the exclusive open: an absent port costs this failed open and says nothing.
        const std::string path = platform::portDevicePath(index + 1);
        const platform::OpenedPort present = backend.open(path);
        if (!present.isOpen()) {
            // A failed open that reports no errno is taken as ENOENT, so it counts as absent and
            // never lands in the refused list.
            PortStatus port{index, QString::fromStdString(path), present.error,
                            classifyOpenError(present.error != 0 ? present.error : ENOENT)};
            if (port.refused())
                result.refused.push_back(port);
            continue;
        }
        // Closed at once so that the probe's own session can take the port exclusively.
        backend.close(present.handle);

        if (events.probing)
            events.probing(index);
        ExchangeResult reply = probe(index, events.stop);
        if (reply.stopped) {
            result.stopped = true;
            break;
        }
        // The port opened moments ago but refused the probe's own open.
        if (!reply.port.opened() && events.portOpenFailed)
            events.portOpenFailed(reply.port);
        const bool found = reply.passed;
        result.probes.push_back(std::move(reply));
        if (found) {
            result.foundIndex = index;
            break;
        }
    }
    return result;
}

QString deviceNotFoundMessage(const SearchResult& result) {
    const QString refused = refusedPortsText(result.refused);
    if (refused.isEmpty())
        return deviceNotFoundText();
    return deviceNotFoundText() + QStringLiteral("\n\nЭти порты есть, но открыть их не удалось:\n") + refused;
}

std::int32_t SelectPortFromList(const QString& entryText, std::int32_t current) {
    // "COM 7" or "COM 12": the number stands from the fifth character on.
    if (entryText.size() == 5 || entryText.size() == 6)
        return core::StrToInt(entryText.mid(4)) - 1;
    return current;
}

QString searchingText() {
    return QStringLiteral("Поиск......");
}

QString portListEntry(int index) {
    return QStringLiteral("COM %1").arg(index + 1);
}

} // namespace kalibr::device
