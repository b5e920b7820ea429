#pragma once
// The office's local sockets: where LibreOffice puts the socket of a named UNO pipe, and whether a
// socket found there is this user's own.
//
// LibreOffice puts every named pipe's socket in /tmp (in /var/tmp when /tmp cannot be written), named
// "OSL_PIPE_<user id>_<pipe name>": a folder that every local user can write. So the office's pipe
// name is never one another user could work out in advance, and a socket is only connected to when
// it is this user's own.
//
// Part of the program (the automation layer's library): the word-processor plugin takes it from there.

#include <QString>

namespace kalibr::office {

// A new pipe name nobody can guess: "kalibr_office_" and 128 random bits in hex.
QString newOfficePipeName();

// The path of the socket LibreOffice makes for the named pipe of this user.
QString officePipeSocketPath(const QString& pipeName);

// Whether path is a socket that belongs to this user (never a link, whatever it points at).
bool isOwnSocket(const QString& path);

} // namespace kalibr::office
