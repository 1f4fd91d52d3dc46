/*
 * Carries the raw end of the bus over loopback TCP, where the device file is ordinary text that
 * names a port. bound() starts Winsock on first use and takes a free port, which writePortFile()
 * then publishes at the device's path. accept() gives connections for receive() and sendAll().
 * Since the file and the socket are separate things, closing a handle leaves the file, and
 * remove() leaves the socket open.
 */
#include "tests/support/RawBus.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <mutex>

// select() takes at most FD_SETSIZE sockets at once.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock, which must come first.
#include <windows.h>

namespace {

// Winsock has to be started once before any socket call. Later calls return the first result, so a
// failed start is not tried again.
bool startSockets()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

// A socket bound to a free loopback port, and the port; INVALID_SOCKET when none.
SOCKET bound(quint16 *port)
{
    if (!startSockets())
        return INVALID_SOCKET;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, which lets the system choose a free one; getsockname() then reads back
    // which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ::ntohs(address.sin_port);
    return s;
}

// The device file: the port on one line, as the simulator writes it.
bool writePortFile(const QString &path, quint16 port)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QByteArray::number(port) + '\n') > 0;
}

} // namespace

RawBus::Handle RawBus::listen(const QString &path)
{
    quint16 port = 0;
    const SOCKET s = bound(&port);
    if (s == INVALID_SOCKET)
        return NoHandle;
    // The file is written only once the socket listens, so whoever reads the port from it can
    // connect at once.
    if (::listen(s, 16) != 0 || !writePortFile(path, port)) {
        ::closesocket(s);
        return NoHandle;
    }
    return Handle(s);
}

// The socket is closed before its port is published, so the file never names a listening socket of
// this call.
bool RawBus::makeStale(const QString &path)
{
    // A port nobody listens on any more.
    quint16 port = 0;
    const SOCKET s = bound(&port);
    if (s == INVALID_SOCKET)
        return false;
    ::closesocket(s);
    return writePortFile(path, port);
}

RawBus::Handle RawBus::accept(Handle listener)
{
    const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return NoHandle;
    const BOOL noDelay = TRUE; // one small report at a time, as the simulator sends them
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                 sizeof noDelay);
    return Handle(s);
}

int RawBus::poll(const std::vector<Handle> &handles, std::vector<bool> *ready, int timeoutMs)
{
    fd_set reading;
    FD_ZERO(&reading);
    for (Handle handle : handles)
        FD_SET(SOCKET(handle), &reading);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 µs.
    timeval bound{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one.
    const int result = ::select(0, &reading, nullptr, nullptr, &bound);
    ready->assign(handles.size(), false);
    // select() leaves only the ready sockets in the set. After a timeout or an error the loop is
    // skipped and every entry stays false.
    for (size_t i = 0; result > 0 && i < handles.size(); ++i)
        (*ready)[i] = FD_ISSET(SOCKET(handles[i]), &reading);
    return std::max(result, 0);
}

qint64 RawBus::receive(Handle handle, char *data, qint64 size)
{
    // recv() counts in int, so a larger size is cut to INT_MAX; a short read is normal for a
    // stream anyway.
    return ::recv(SOCKET(handle), data, int(std::min<qint64>(size, INT_MAX)), 0);
}

void RawBus::sendAll(Handle handle, const QByteArray &bytes)
{
    // send() may take only part: if 4 of 10 bytes go, the next turn sends the remaining 6 from
    // offset 4.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const int count = ::send(SOCKET(handle), bytes.constData() + sent,
                                 int(std::min<qsizetype>(bytes.size() - sent, INT_MAX)), 0);
        if (count <= 0)
            return;
        sent += count;
    }
}

void RawBus::shutdown(Handle handle)
{
    ::shutdown(SOCKET(handle), SD_BOTH);
}

void RawBus::close(Handle handle)
{
    ::closesocket(SOCKET(handle));
}

bool RawBus::rename(const QString &from, const QString &to)
{
    // Without the flag, the move fails when a file already stands at the new name.
    return ::MoveFileExW(QDir::toNativeSeparators(from).toStdWString().c_str(),
                         QDir::toNativeSeparators(to).toStdWString().c_str(),
                         MOVEFILE_REPLACE_EXISTING) != 0;
}

void RawBus::remove(const QString &path)
{
    ::DeleteFileW(QDir::toNativeSeparators(path).toStdWString().c_str());
}
