#include "SimBusBackend.h"

#include "SimBusProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t MaxQueuedReports = 64;
constexpr int WriteTimeoutMs = 1000;
// Bounds the work one wake-up does, so a device that floods the bus cannot stall the GUI.
constexpr qsizetype MaxBytesPerWakeup = 256 * 1024;

#ifdef MSG_NOSIGNAL
constexpr int SendFlags = MSG_NOSIGNAL;
#else
constexpr int SendFlags = 0;
#endif

std::optional<SimBusBackend::FileIdentity> socketIdentity(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
#ifdef __APPLE__
    const struct timespec changed = status.st_ctimespec;
#else
    const struct timespec changed = status.st_ctim;
#endif
    return SimBusBackend::FileIdentity{quint64(status.st_dev), quint64(status.st_ino),
                                       qint64(changed.tv_sec) * 1000000000 + changed.tv_nsec};
}

// Waits for `events` on `fd`: > 0 ready, 0 deadline passed, < 0 error.
int waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const qint64 remaining = deadline.remainingTime(); // -1 waits for ever
        const int result = ::poll(&entry, 1, int(std::min<qint64>(remaining, INT_MAX)));
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

HidOpenError openErrorFor(int errorCode)
{
    switch (errorCode) {
    case ENOENT:
    case ECONNREFUSED: // a socket file left behind by a device that has gone
        return HidOpenError::Gone;
    case EACCES:
    case EPERM:
        return HidOpenError::PermissionDenied;
    default:
        return HidOpenError::Other;
    }
}

// A non-blocking socket connected to `path`, or -1 with the reason in `errorCode`.
int connectTo(const QString &path, const QDeadlineTimer &deadline, int *errorCode)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof(address.sun_path)) {
        *errorCode = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());

    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            *errorCode = errno;
            return -1;
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (waitFor(fd, POLLOUT, deadline) > 0) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            } else {
                error = ETIMEDOUT;
            }
        }
        if (error == 0)
            return fd;
        ::close(fd);
        // A full listen queue: the device is busy, so try again until the deadline.
        if (error == EAGAIN && !deadline.hasExpired()) {
            QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 1, 10));
            continue;
        }
        *errorCode = error;
        return -1;
    }
}

// Appends bytes from `fd` until `buffer` holds `size` bytes; false on end of stream, error or
// deadline. Reads no further than `size`, so no report after the hello is taken early.
bool readExactly(int fd, QByteArray &buffer, qsizetype size, const QDeadlineTimer &deadline)
{
    while (buffer.size() < size) {
        char chunk[4096];
        const ssize_t count =
            ::recv(fd, chunk, std::min<size_t>(sizeof chunk, size - buffer.size()), 0);
        if (count > 0) {
            buffer.append(chunk, count);
        } else if (count == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFor(fd, POLLIN, deadline) <= 0)
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool readHello(int fd, const QDeadlineTimer &deadline, SimBus::Hello *hello)
{
    QByteArray data;
    qsizetype needed = SimBus::HelloHeaderSize;
    for (;;) {
        if (!readExactly(fd, data, needed, deadline))
            return false;
        switch (SimBus::decodeHello(data, hello, &needed)) {
        case SimBus::HelloStatus::Ok:
            return true;
        case SimBus::HelloStatus::Malformed:
            return false;
        case SimBus::HelloStatus::Incomplete:
            break;
        }
    }
}

// Connects and reads the device's hello; the connected socket, or -1 with the reason.
int greet(const QString &path, int timeoutMs, SimBus::Hello *hello, HidOpenError *error)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    int errorCode = 0;
    const int fd = connectTo(path, deadline, &errorCode);
    if (fd < 0) {
        *error = openErrorFor(errorCode);
        return -1;
    }
    if (!readHello(fd, deadline, hello)) {
        ::close(fd);
        *error = HidOpenError::Other;
        return -1;
    }
    *error = HidOpenError::None;
    return fd;
}

} // namespace

// The connection the utility holds to one device. Reports that arrive while the utility is
// idle are queued by a socket notifier, which also notices when the device goes away.
class SimBusConnection : public HidConnection
{
public:
    SimBusConnection(SimBusBackend *backend, int fd, const QString &path,
                     const SimBusBackend::FileIdentity &identity, const SimBus::Hello &hello);
    ~SimBusConnection() override;

    HidCaps caps() const override { return m_caps; }
    bool write(const QByteArray &report) override;
    HidReadResult read(QByteArray &report, int timeoutMs) override;

private:
    // Takes in whatever has arrived, without waiting.
    void receiveAvailable();
    void takeFrames();
    void fail();

    QPointer<SimBusBackend> m_backend;
    int m_fd = -1;
    QString m_path;
    SimBusBackend::FileIdentity m_identity;
    HidCaps m_caps;
    SimBus::FrameDecoder m_decoder;
    std::deque<QByteArray> m_queue;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_dead = false;
};

SimBusConnection::SimBusConnection(SimBusBackend *backend, int fd, const QString &path,
                                   const SimBusBackend::FileIdentity &identity,
                                   const SimBus::Hello &hello)
    : m_backend(backend), m_fd(fd), m_path(path),
      m_identity(identity), m_caps{hello.inputLength, hello.outputLength},
      m_notifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { receiveAvailable(); });
}

SimBusConnection::~SimBusConnection()
{
    m_notifier.reset(); // before the descriptor it watches is closed
    ::close(m_fd);
}

bool SimBusConnection::write(const QByteArray &report)
{
    if (m_dead || report.size() != m_caps.outputLength)
        return false;
    const QByteArray frame = SimBus::encodeFrame(report);
    const QDeadlineTimer deadline(WriteTimeoutMs);
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t count =
            ::send(m_fd, frame.constData() + sent, frame.size() - sent, SendFlags);
        if (count >= 0) {
            sent += count;
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(m_fd, POLLOUT, deadline) > 0)
            continue;
        // Closed, broken, or a device that stopped reading: part of a frame may have gone out,
        // so the stream cannot be trusted any more.
        fail();
        return false;
    }
    return true;
}

HidReadResult SimBusConnection::read(QByteArray &report, int timeoutMs)
{
    if (m_queue.empty() && !m_dead)
        receiveAvailable();
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (m_queue.empty() && !m_dead) {
        const int ready = waitFor(m_fd, POLLIN, deadline);
        if (ready == 0)
            return HidReadResult::Timeout;
        if (ready < 0) {
            fail();
            break;
        }
        receiveAvailable();
    }
    // Reports that arrived before the device went away are still handed out.
    if (m_queue.empty())
        return HidReadResult::Error;
    report = m_queue.front();
    m_queue.pop_front();
    return HidReadResult::Ok;
}

void SimBusConnection::receiveAvailable()
{
    qsizetype received = 0;
    while (!m_dead && received < MaxBytesPerWakeup) {
        char chunk[16384];
        const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count > 0) {
            received += count;
            m_decoder.append(QByteArrayView(chunk, count));
            takeFrames();
        } else if (count == 0) {
            fail(); // the device closed the connection (perhaps mid-frame): it has gone
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            fail();
        }
    }
}

void SimBusConnection::takeFrames()
{
    while (const std::optional<qsizetype> length = m_decoder.nextFrameLength()) {
        // A frame of the wrong length is refused as soon as its length is known.
        if (*length != m_caps.inputLength) {
            fail();
            return;
        }
        const std::optional<QByteArray> frame = m_decoder.takeFrame();
        if (!frame)
            return;
        if (m_queue.size() == MaxQueuedReports)
            m_queue.pop_front();
        m_queue.push_back(*frame);
    }
}

void SimBusConnection::fail()
{
    if (m_dead)
        return;
    m_dead = true;
    // Only disabled here: this may run inside the notifier's own signal.
    m_notifier->setEnabled(false);
    if (m_backend)
        m_backend->connectionLost(m_path, m_identity);
}

SimBusBackend::SimBusBackend(const QString &directory, QObject *parent)
    : HidBackend(parent), m_directory(QDir(directory).absolutePath())
{
    QDir().mkpath(m_directory);
    m_watcher.addPath(m_directory);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { emit changed(); });
}

QList<HidDeviceInfo> SimBusBackend::devices()
{
    // Forget lost devices whose socket file has gone or been replaced by a new device.
    for (auto it = m_lostDevices.begin(); it != m_lostDevices.end();) {
        const std::optional<FileIdentity> identity = socketIdentity(it.key());
        if (identity && *identity == it.value())
            ++it;
        else
            it = m_lostDevices.erase(it);
    }

    // Without QDir::Hidden the dot-files devices bind under before going live are skipped.
    QStringList names =
        QDir(m_directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());

    QList<HidDeviceInfo> found;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = m_directory + QLatin1Char('/') + name;
        if (!socketIdentity(path) || m_lostDevices.contains(path))
            continue;
        SimBus::Hello hello;
        HidOpenError error = HidOpenError::None;
        const int fd = greet(path, m_helloTimeoutMs, &hello, &error);
        if (fd < 0)
            continue;
        ::close(fd);
        found.append({path, hello.vendorId, hello.productId, hello.productName});
    }
    return found;
}

std::unique_ptr<HidConnection> SimBusBackend::open(const QString &path, HidOpenError *error)
{
    HidOpenError reason = HidOpenError::Gone;
    std::unique_ptr<HidConnection> connection;
    const std::optional<FileIdentity> identity = socketIdentity(path);
    const bool lost = identity && m_lostDevices.contains(path) && m_lostDevices[path] == *identity;
    if (identity && !lost) {
        SimBus::Hello hello;
        const int fd = greet(path, m_helloTimeoutMs, &hello, &reason);
        if (fd >= 0)
            connection = std::make_unique<SimBusConnection>(this, fd, path, *identity, hello);
    }
    if (error)
        *error = reason;
    return connection;
}

void SimBusBackend::connectionLost(const QString &path, const FileIdentity &identity)
{
    m_lostDevices.insert(path, identity);
    // Queued: this can run inside a read or write, and the controller rescans on the signal.
    QMetaObject::invokeMethod(
        this, [this] { emit changed(); }, Qt::QueuedConnection);
}
