#pragma once
// The station: one PC of the workshop, as its records name it. Its id is a UUID made the first time it
// is asked for and kept for good; its name is what the workshop called it ("Общий журнал…" in the
// window, `orlix-kalibr records station NAME`), the host name until then. Both live in station.conf in
// the user's configuration folder, so that a program reinstalled or a journal moved keeps them. The file
// is read strictly: one that holds a control character, a key other than id and name, or a value too
// long is named by stationId() and nameStation() and not used until mended.

#include "core/result.h"
#include "platform/programfolder.h"

#include <QString>

namespace kalibr::journal {

inline constexpr char kStationFileName[] = "station.conf";

// The name records carry: the one the workshop gave, or the host name.
QString stationName(const QString& configFolder = platform::configFolder());

// The name the workshop gave, empty when it gave none.
QString namedStation(const QString& configFolder = platform::configFolder());

// Names the station; an empty name goes back to the host name. The name is one line of at most 100
// characters; a failure says why, in Russian.
core::Result<void> nameStation(const QString& name, const QString& configFolder = platform::configFolder());

// The station's id, made and kept the first time it is asked for. Two programs asking at once get the
// same id: the file is made without ever replacing one.
core::Result<QString> stationId(const QString& configFolder = platform::configFolder());

// The machine's host name, as the station is called until it is named.
QString hostName();

// The login name of the account the program runs under.
QString userLogin();

} // namespace kalibr::journal
