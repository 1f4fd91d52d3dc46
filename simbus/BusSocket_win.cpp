/*
 * Carries bus connections over non-blocking TCP sockets to the loopback port that a device file
 * names. startConnect() reads the port, starts Winsock on first use and connects; a pending
 * connection is then waited on for writing and settled by connectError(). Winsock's error numbers
 * are turned into the portable codes callers compare with. The only state shared between calls is
 * whether Winsock started, and each returned handle belongs to the caller until close().
 */
#include "simbus/BusSocket.h"

#include <QDir>
#include <QFile>

#include <mutex>

// select() takes at most FD_SETSIZE sockets at once; a scan greets every device together.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock, which must come first.
#include <windows.h>

namespace {

// A device file names its port on one line; anything longer is no device's.
constexpr qint64 kMaxEntryBytes = 32;

// Callers compare errors with std::errc values, for example to take a refused connection for a
// device that has gone. Numbers not listed keep their value in the system category.
std::error_code socketError(int error)
{
    switch (error) {
    case WSAEWOULDBLOCK:
        return std::make_error_code(std::errc::operation_would_block);
    case WSAEINPROGRESS:
        return std::make_error_code(std::errc::operation_in_progress);
    case WSAECONNREFUSED:
        return std::make_error_code(std::errc::connection_refused);
    case WSAECONNRESET:
        return std::make_error_code(std::errc::connection_reset);
    case WSAECONNABORTED:
        return std::make_error_code(std::errc::connection_aborted);
    case WSAEACCES:
        return std::make_error_code(std::errc::permission_denied);
    case WSAETIMEDOUT:
        return std::make_error_code(std::errc::timed_out);
    case WSAENOBUFS:
        return std::make_error_code(std::errc::no_buffer_space);
    default:
        return {error, std::system_category()};
    }
}

// Must be called straight after the failed call, as another Winsock call may replace the stored
// error.
std::error_code lastSocketError()
{
    return socketError(::WSAGetLastError());
}

// Winsock has to be started before a socket is made. The once-flag lets several threads arrive
// here together, and a failed start is remembered, not tried again.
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

SOCKET socketOf(BusSocket::Handle handle)
{
    return SOCKET(handle);
}

// The loopback port a device file names; 0 when it names none.
quint16 portOf(const QString &path, std::error_code *error)
{
    QFile entry(path);
    // A file that exists but does not open counts as refused access, which is worth another try; a
    // missing one counts as a device that has gone.
    if (!entry.open(QIODevice::ReadOnly)) {
        *error = entry.error() == QFileDevice::OpenError && QFile::exists(path)
                     ? std::make_error_code(std::errc::permission_denied)
                     : std::make_error_code(std::errc::no_such_file_or_directory);
        return 0;
    }
    bool ok = false;
    // Trimming removes the line ending, so "49152\r\n" gives 49152. The read is bounded, so a
    // large stray file costs no more than a small one.
    const uint port = entry.read(kMaxEntryBytes).trimmed().toUInt(&ok);
    // Port 0 cannot be connected to and doubles as this function's failure value, so a file that
    // names it is refused.
    if (!ok || port == 0 || port > 0xFFFF) {
        *error = std::make_error_code(std::errc::invalid_argument);
        return 0;
    }
    return quint16(port);
}

} // namespace

std::optional<BusSocket::EntryIdentity> BusSocket::entryIdentity(const QString &path)
{
    // The file itself, never where a link in its place leads.
    const HANDLE file = ::CreateFileW(
        QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The handle was opened with no access rights and with full sharing, so looking at the file
    // does not keep its device from writing or deleting it.
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // Backup semantics let folders be opened as well, so they have to be turned away here by
    // attribute, together with links.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok =
        ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    // The time comes as two 32-bit halves: a high half of 1 and a low half of 5 join to
    // 4294967301. The widening must come before the shift, or the high half would be lost.
    const quint64 written =
        (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return EntryIdentity{info.dwVolumeSerialNumber,
                         (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                         qint64(written * 100)};
}

BusSocket::Handle BusSocket::startConnect(const QString &path, std::error_code *error,
                                          bool *pending)
{
    *pending = false;
    // The file is read at every connect, so a device that came back on another port is found. On
    // failure portOf() has already set `*error`.
    const quint16 port = portOf(path, error);
    if (port == 0)
        return NoHandle;
    if (!startSockets()) {
        *error = lastSocketError();
        return NoHandle;
    }
    // The socket is not inherited by child processes, which could otherwise hold the connection
    // open after this process closes it.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *error = lastSocketError();
        return NoHandle;
    }
    // Set before connect(), so that connect() itself returns at once; the later reads and sends
    // rely on it too.
    u_long nonBlocking = 1;
    const BOOL noDelay = TRUE; // one small report at a time: no waiting to fill a segment
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                 sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        error->clear();
        return Handle(s);
    }
    *error = lastSocketError();
    // Winsock reports a connection in progress as would-block, where Unix says in-progress.
    // `*error` stays set in this case, so the caller has to go by the handle and `*pending`.
    if (*error == std::errc::operation_would_block) {
        *pending = true;
        return Handle(s);
    }
    ::closesocket(s);
    return NoHandle;
}

// Passes through the same translation as other errors, so a refusal that arrives late looks like
// one reported at once.
std::error_code BusSocket::connectError(Handle handle)
{
    int soError = 0;
    int length = sizeof soError;
    if (::getsockopt(socketOf(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError),
                     &length) != 0)
        return lastSocketError();
    return soError == 0 ? std::error_code() : socketError(soError);
}

// `waits` must not be empty, because Winsock's select() refuses a call with no sockets at all.
int BusSocket::wait(std::vector<Wait> &waits, int timeoutMs)
{
    // select(), not WSAPoll(): the latter misses a connect that failed. A failed connect is
    // among the exceptions.
    fd_set reading;
    fd_set writing;
    fd_set failing;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    FD_ZERO(&failing);
    for (const Wait &w : waits) {
        // A socket waiting to write goes into two sets, since a connect that succeeds shows up in
        // one and a connect that fails in the other.
        if (w.forWrite) {
            FD_SET(socketOf(w.handle), &writing);
            FD_SET(socketOf(w.handle), &failing);
        } else {
            FD_SET(socketOf(w.handle), &reading);
        }
    }
    // 1500 ms becomes 1 s and 500000 µs. For a negative timeout this value is not used: a null
    // pointer is passed, which waits without end.
    timeval bound{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int result = ::select(0, &reading, &writing, &failing, timeoutMs < 0 ? nullptr : &bound);
    int ready = 0;
    // Counted again per entry, because select() counts a socket once for each set it is in. Its
    // sets now hold only the ready sockets.
    for (Wait &w : waits) {
        const SOCKET s = socketOf(w.handle);
        w.ready = result > 0 && (w.forWrite ? FD_ISSET(s, &writing) || FD_ISSET(s, &failing)
                                            : FD_ISSET(s, &reading));
        ready += w.ready ? 1 : 0;
    }
    return result < 0 ? -1 : ready;
}

qint64 BusSocket::receive(Handle handle, char *data, qint64 size, std::error_code *error)
{
    // Winsock takes an int length, so a larger size is capped; the caller gets the count actually
    // read and can ask again. Zero means the device closed the connection.
    const int count = ::recv(socketOf(handle), data, int(qMin<qint64>(size, INT_MAX)), 0);
    if (count == SOCKET_ERROR) {
        *error = lastSocketError();
        return -1;
    }
    return count;
}

qint64 BusSocket::send(Handle handle, const char *data, qint64 size, std::error_code *error)
{
    // May take fewer bytes than offered, so the caller must go on from the returned count.
    const int count = ::send(socketOf(handle), data, int(qMin<qint64>(size, INT_MAX)), 0);
    if (count == SOCKET_ERROR) {
        *error = lastSocketError();
        return -1;
    }
    return count;
}

bool BusSocket::stillQuiet(Handle handle)
{
    // Peeking leaves any waiting byte for the real reader. Data and a closed connection both make
    // recv() succeed, and the result is then false.
    char byte;
    // The socket does not block: an empty, open connection says it would.
    return ::recv(socketOf(handle), &byte, 1, MSG_PEEK) == SOCKET_ERROR &&
           ::WSAGetLastError() == WSAEWOULDBLOCK;
}

void BusSocket::close(Handle handle)
{
    ::closesocket(socketOf(handle));
}

QString BusSocket::folderProblem(const QString &)
{
    return QString(); // a device file's name is as long as any file's
}
