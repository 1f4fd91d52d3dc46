/*
 * Carries the raw end of the bus over Unix-domain stream sockets, where the device file is the
 * socket's own entry in the file system. listen() and makeStale() both create that file through
 * bound(); accept() then gives connections for receive() and sendAll(). Handles are plain
 * descriptors, and nothing here keeps track of them, so the caller closes each one.
 */
#include "tests/support/RawBus.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un socketAddress(const QString &path)
{
    // Zeroed first: the copy below stops one byte short of the array, so the path always ends in a
    // null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min<size_t>(encoded.size(), sizeof address.sun_path - 1));
    return address;
}

int bound(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(path);
    // Binding makes the file and fails when the path exists already.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

RawBus::Handle RawBus::listen(const QString &path)
{
    const int fd = bound(path);
    if (fd < 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        return NoHandle;
    }
    return fd;
}

// Closing a bound socket leaves its file behind, and a connection to it is then refused.
bool RawBus::makeStale(const QString &path)
{
    // A socket file nobody listens on any more.
    const int fd = bound(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

RawBus::Handle RawBus::accept(Handle listener)
{
    const int fd = ::accept(int(listener), nullptr, nullptr);
    return fd >= 0 ? fd : NoHandle;
}

int RawBus::poll(const std::vector<Handle> &handles, std::vector<bool> *ready, int timeoutMs)
{
    std::vector<pollfd> fds;
    for (Handle handle : handles)
        fds.push_back({int(handle), POLLIN, 0});
    const int result = ::poll(fds.data(), fds.size(), timeoutMs);
    ready->assign(handles.size(), false);
    // A hang-up or an error counts as ready too, so the caller goes on to receive() and learns of
    // it there.
    for (size_t i = 0; result > 0 && i < fds.size(); ++i)
        (*ready)[i] = fds[i].revents != 0;
    return std::max(result, 0);
}

qint64 RawBus::receive(Handle handle, char *data, qint64 size)
{
    return ::recv(int(handle), data, size, 0);
}

void RawBus::sendAll(Handle handle, const QByteArray &bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, a peer that has closed would end the test with SIGPIPE.
        const ssize_t count =
            ::send(int(handle), bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += count;
    }
}

void RawBus::shutdown(Handle handle)
{
    ::shutdown(int(handle), SHUT_RDWR);
}

void RawBus::close(Handle handle)
{
    ::close(int(handle));
}

bool RawBus::rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void RawBus::remove(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}
