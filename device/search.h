#pragma once
// The search for the tachograph over COM1 to COM42, and the port list's entries. The search shows
// nothing itself: where the technician must hear of something at once, it calls back.

#include "device/session.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kalibr::device {

struct SearchEvents {
    // A port that was there a moment ago could not be opened for its probe; the scan goes on after it.
    std::function<void(const PortStatus&)> portOpenFailed;
    // A port is there and is about to be probed (a terminal shows which one).
    std::function<void(int portIndex)> probing;
    // Looked at before each port: a stop ends the scan there, with nothing found. A probe under way
    // is always finished first, so no frame is cut off.
    platform::StopToken stop;
};

struct SearchResult {
    std::optional<int> foundIndex;      // the lowest port whose probe was answered
    std::vector<PortStatus> refused;    // ports that are there but could not be used
    std::vector<ExchangeResult> probes; // every probe sent, in order
    bool stopped = false;               // the scan was ended by a stop
};

// Probes the ports in ascending order until one answers: a port that does not open costs only that
// open and is passed by (absent or refused, as the result records); a present one is opened again for
// its probe. Higher ports than the one found are not touched.
SearchResult searchTachograph(const SearchEvents& events = {});

// "Устройство не найдено", and when ports were refused, which ones, why and what to do.
QString deviceNotFoundMessage(const SearchResult& result);

// The port index chosen by the port list's selected entry: "COM 7" gives 6, "COM 42" gives 41. Any
// entry that is not 5 or 6 characters long ("Найти устр-во", or the empty text of no selection)
// keeps current.
std::int32_t SelectPortFromList(const QString& entryText, std::int32_t current);

// "Поиск......": what the port list shows while the search runs.
QString searchingText();

// "COM 5": the list entry of port index 4.
QString portListEntry(int index);

} // namespace kalibr::device
