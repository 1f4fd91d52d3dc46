/*
 * Carries bus connections over non-blocking Unix-domain stream sockets, with the file descriptor
 * itself as the handle. A caller checks a path with entryIdentity(), connects, and, if the
 * connection is pending, waits for writing and asks connectError() before it moves data. Nothing
 * is kept between calls, so the caller owns each returned handle and must close it once. Calls
 * interrupted by a signal are repeated here and do not show up as errors.
 */
#include "simbus/BusSocket.h"

#include "files/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

#ifdef MSG_NOSIGNAL
// Without this, sending to a device that has closed its end would raise SIGPIPE and end the
// process; with it, send() returns an error.
constexpr int SendFlags = MSG_NOSIGNAL;
#else
// Where the flag is missing, startConnect() sets SO_NOSIGPIPE on the socket if the system has
// that.
constexpr int SendFlags = 0;
#endif

} // namespace

// lstat() looks at the entry itself, so a link to a socket is refused. The change time tells two
// files apart when an inode number is used again.
std::optional<BusSocket::EntryIdentity> BusSocket::entryIdentity(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
#ifdef __APPLE__
    const struct timespec changed = status.st_ctimespec;
#else
    const struct timespec changed = status.st_ctim;
#endif
    return EntryIdentity{quint64(status.st_dev), quint64(status.st_ino),
                         qint64(changed.tv_sec) * 1000000000 + changed.tv_nsec};
}

BusSocket::Handle BusSocket::startConnect(const QString &path, std::error_code *error,
                                          bool *pending)
{
    *pending = false;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, since the path needs a closing zero: a 108-byte field takes at
    // most 107 bytes. The zeroed address supplies it.
    if (size_t(encoded.size()) >= sizeof(address.sun_path)) {
        *error = std::make_error_code(std::errc::filename_too_long);
        return NoHandle;
    }
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = lastSystemError();
        return NoHandle;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    *error = result == 0 ? std::error_code() : lastSystemError();
    if (result == 0)
        return fd;
    // `*error` was stored before close() could change errno. A full listen queue gives a
    // would-block error, not this one, so it fails and the caller may try again.
    if (*error == std::errc::operation_in_progress) {
        *pending = true;
        return fd;
    }
    ::close(fd);
    return NoHandle;
}

// Reading SO_ERROR also clears it, so the outcome can be fetched only once.
std::error_code BusSocket::connectError(Handle handle)
{
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(int(handle), SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        return lastSystemError();
    return soError == 0 ? std::error_code() : std::error_code(soError, std::generic_category());
}

int BusSocket::wait(std::vector<Wait> &waits, int timeoutMs)
{
    std::vector<pollfd> entries;
    entries.reserve(waits.size());
    for (const Wait &w : waits)
        entries.push_back({int(w.handle), short(w.forWrite ? POLLOUT : POLLIN), 0});
    int result;
    do {
        result = ::poll(entries.data(), nfds_t(entries.size()), timeoutMs);
    } while (result < 0 && errno == EINTR);
    // Any event counts, including errors and hang-ups that poll() reports unasked, so a failed
    // connect wakes its owner.
    for (size_t i = 0; i < waits.size(); ++i)
        waits[i].ready = result > 0 && entries[i].revents != 0;
    return result;
}

qint64 BusSocket::receive(Handle handle, char *data, qint64 size, std::error_code *error)
{
    for (;;) {
        const ssize_t count = ::recv(int(handle), data, size_t(size), 0);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        *error = lastSystemError();
        return -1;
    }
}

qint64 BusSocket::send(Handle handle, const char *data, qint64 size, std::error_code *error)
{
    for (;;) {
        const ssize_t count = ::send(int(handle), data, size_t(size), SendFlags);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        *error = lastSystemError();
        return -1;
    }
}

// Peeking leaves an unread byte in place. A closed connection gives 0 and waiting data gives 1;
// both make this false.
bool BusSocket::stillQuiet(Handle handle)
{
    char byte;
    const ssize_t count = ::recv(int(handle), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void BusSocket::close(Handle handle)
{
    ::close(int(handle));
}

// With a 108-byte field, a folder of 105 bytes passes (105 + 2 = 107) and one of 106 does not.
QString BusSocket::folderProblem(const QString &directory)
{
    // The shortest device path, the folder and "/x", must fit a socket address.
    if (QFile::encodeName(directory).size() + 2 >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("the path is too long for a socket name (at most %1 bytes)")
            .arg(sizeof(sockaddr_un::sun_path) - 3);
    return QString();
}
