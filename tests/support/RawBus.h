#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// A device's end of the simulator bus made by hand, below the simulator's own BusListener, so
// that a test can send what no well-made device sends: the bus as the system carries it
// (RawBus_unix.cpp: a Unix-domain socket file; RawBus_win.cpp: a file naming a loopback TCP
// port). Every call but poll() returns at once.
namespace RawBus {

using Handle = qintptr;
inline constexpr Handle NoHandle = -1;

// Listens as the device of the file `path`, which this makes; NoHandle when it cannot.
Handle listen(const QString &path);
// Makes `path` the file of a device that listened once and listens no more.
bool makeStale(const QString &path);
// The next connection to `listener`, or NoHandle.
Handle accept(Handle listener);
// Waits at most `timeoutMs` for any of `handles` to have something to read (or a connection to
// take); `ready` says which. The number ready, 0 when the time passed.
int poll(const std::vector<Handle> &handles, std::vector<bool> *ready, int timeoutMs);
// Bytes read, 0 when the other end closed, < 0 on an error.
qint64 receive(Handle handle, char *data, qint64 size);
// Sends all of `bytes`, or as much as goes before an error.
void sendAll(Handle handle, const QByteArray &bytes);
// Ends the connection both ways, from this side; the handle stays to be closed.
void shutdown(Handle handle);
void close(Handle handle);
// Renames a device file, taking the place of one already at `to`.
bool rename(const QString &from, const QString &to);
// Removes a device file: the device is unplugged.
void remove(const QString &path);

} // namespace RawBus
