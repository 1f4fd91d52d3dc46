#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <system_error>
#include <vector>

// The utility's end of one simulator-bus connection, as the system carries it. On Linux each
// device is a Unix-domain stream socket file in the bus folder (BusSocket_unix.cpp). Windows
// has no such sockets under Wine, so there each device is a file in the bus folder that names a
// loopback TCP port the device listens on (BusSocket_win.cpp); hello and frames are the same.
// Every call returns at once; wait() is the one that waits, and always with a bound.
namespace BusSocket {

using Handle = qintptr; // a descriptor or a SOCKET; a QSocketNotifier takes either
inline constexpr Handle NoHandle = -1;

// Tells one device file from a later one of the same name.
struct EntryIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changeTimeNs = 0;
    bool operator==(const EntryIdentity &) const = default;
};

// The identity of the device file at `path`; none when it is no device's (a plain file on
// Linux, a folder, a link).
std::optional<EntryIdentity> entryIdentity(const QString &path);

// Starts connecting to the device of `path`. NoHandle on failure, with the error; `*pending`
// when the connection is still being made (wait for writing, then connectError()).
Handle startConnect(const QString &path, std::error_code *error, bool *pending);
std::error_code connectError(Handle handle);

struct Wait
{
    Handle handle = NoHandle;
    bool forWrite = false;
    bool ready = false; // set by wait()
};
// Waits at most `timeoutMs` (-1: without end) for any of `waits`: > 0 some are ready, 0 the
// time passed, < 0 an error.
int wait(std::vector<Wait> &waits, int timeoutMs);

// Bytes read or sent (> 0); 0 when the device closed the connection (receive only); -1 with
// the error, std::errc::operation_would_block when nothing can move now.
qint64 receive(Handle handle, char *data, qint64 size, std::error_code *error);
qint64 send(Handle handle, const char *data, qint64 size, std::error_code *error);
// True while an idle connection is still open from the device's side and holds nothing unread.
bool stillQuiet(Handle handle);
void close(Handle handle);

// What keeps the folder `directory` from holding devices on this system beyond its being a
// readable folder (a socket address too short for its path); empty when nothing does.
QString folderProblem(const QString &directory);

} // namespace BusSocket
