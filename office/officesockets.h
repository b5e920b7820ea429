#pragma once
// The office's local sockets: where LibreOffice puts the socket of a named UNO pipe, whether a socket
// found there is this user's own, and the removal of those an office left behind when it was ended.
//
// LibreOffice puts every named pipe's socket in /tmp (in /var/tmp when /tmp cannot be written), named
// "OSL_PIPE_<user id>_<pipe name>": a folder that every local user can write. So the office's pipe
// name is never one another user could work out in advance, and a socket is only connected to when
// it is this user's own. An office killed (frozen, or with the program that started it) leaves its
// sockets behind: the list of those it listened on is kept, and the ones nobody listens on any more
// are removed.
//
// Part of the program (the automation layer's library): the word-processor plugin takes it from there.

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kalibr::office {

// A new pipe name nobody can guess: "kalibr_office_" and 128 random bits in hex.
QString newOfficePipeName();

// The path of the socket LibreOffice makes for the named pipe of this user.
QString officePipeSocketPath(const QString& pipeName);

// Whether path is a socket that belongs to this user (never a link, whatever it points at).
bool isOwnSocket(const QString& path);

// The paths of the local sockets the process listens on (from /proc), e.g. the office's UNO pipe and
// its single-instance pipe.
QStringList listeningSocketsOf(pid_t pid);

// Removes those of the paths that are this user's sockets and that nobody listens on any more;
// leaves everything else as it is.
void removeDeadSockets(const QStringList& paths);

// The list of an office's sockets, kept in a file of its profile so that a later run can remove what
// an office killed with its program left behind.
void rememberSockets(const QString& listFile, const QStringList& paths);
// Removes the dead sockets of the list, then the list itself.
void removeRememberedSockets(const QString& listFile);

} // namespace kalibr::office
