#include "simbus/SimBusBackend.h"

#include "simbus/SimBusProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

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

// A non-blocking socket whose connect to `path` has started; -1 with the reason.
int startConnect(const QString &path, int *errorCode)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof(address.sun_path)) {
        *errorCode = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *errorCode = errno;
        return -1;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    *errorCode = result == 0 ? 0 : errno;
    if (result == 0 || *errorCode == EINPROGRESS)
        return fd;
    ::close(fd);
    return -1;
}

// One socket being greeted: connect, then read its hello as it arrives.
struct Greeting
{
    Greeting(const QString &socketPath, const SimBusBackend::FileIdentity &socketIdentity)
        : path(socketPath), identity(socketIdentity)
    {
    }

    QString path;
    SimBusBackend::FileIdentity identity;
    int fd = -1;
    bool connecting = false;
    QByteArray data;
    qsizetype needed = SimBus::HelloHeaderSize;
    SimBus::Hello hello;
    enum class State { Waiting, Greeted, Failed } state = State::Waiting;
    HidOpenError error = HidOpenError::None;
    bool retry = false; // a full listen queue: the device is busy, ask again later

    void fail(HidOpenError why)
    {
        state = State::Failed;
        error = why;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Takes what the socket has; false while more is to come.
    void receive()
    {
        if (connecting) {
            int soError = 0;
            socklen_t length = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
                soError = errno;
            if (soError != 0) {
                retry = soError == EAGAIN;
                fail(openErrorFor(soError));
                return;
            }
            connecting = false;
            return;
        }
        while (data.size() < needed) {
            // No further than the hello, so no report after it is taken early.
            char chunk[4096];
            const ssize_t count =
                ::recv(fd, chunk, std::min<size_t>(sizeof chunk, needed - data.size()), 0);
            if (count > 0) {
                data.append(chunk, count);
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (count < 0 && errno == EINTR)
                continue;
            fail(HidOpenError::Other); // closed or broken before its hello was complete
            return;
        }
        switch (SimBus::decodeHello(data, &hello, &needed)) {
        case SimBus::HelloStatus::Ok:
            state = State::Greeted;
            break;
        case SimBus::HelloStatus::Malformed:
            fail(HidOpenError::Other);
            break;
        case SimBus::HelloStatus::Incomplete:
            receive(); // `needed` has grown to the whole hello
            break;
        }
    }
};

// Greets every socket at once, so silent devices cost one shared wait, not one each.
void greetAll(std::vector<Greeting> &greetings, int timeoutMs)
{
    for (Greeting &g : greetings) {
        int errorCode = 0;
        g.fd = startConnect(g.path, &errorCode);
        if (g.fd < 0) {
            g.retry = errorCode == EAGAIN;
            g.fail(openErrorFor(errorCode));
        }
        g.connecting = errorCode == EINPROGRESS;
    }
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Greeting *> owners;
        for (Greeting &g : greetings) {
            if (g.state != Greeting::State::Waiting)
                continue;
            waiting.push_back({g.fd, short(g.connecting ? POLLOUT : POLLIN), 0});
            owners.push_back(&g);
        }
        if (waiting.empty())
            return;
        const int remaining = int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        const int ready = ::poll(waiting.data(), nfds_t(waiting.size()), remaining);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Silent until the deadline: no hello will come in time.
            for (Greeting *g : owners)
                g->fail(HidOpenError::Other);
            return;
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents != 0)
                owners[i]->receive();
        }
    }
}

// True while a greeted, idle socket is still open from the device's side and has
// sent nothing after its hello.
bool stillQuiet(int fd)
{
    char byte;
    const ssize_t count = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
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
    // With `oneReport`, stops as soon as a report is queued: the waiting reader
    // needs just that, and a further read would only come back empty.
    void receiveAvailable(bool oneReport = false);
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
    if (m_backend)
        m_backend->connectionClosed(m_path, m_identity);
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
    // Everything that arrived has been taken in by the notifier or an earlier
    // read, so poll() is the first look at the socket.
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
        receiveAvailable(true);
    }
    // Reports that arrived before the device went away are still handed out.
    if (m_queue.empty())
        return HidReadResult::Error;
    report = m_queue.front();
    m_queue.pop_front();
    return HidReadResult::Ok;
}

void SimBusConnection::receiveAvailable(bool oneReport)
{
    qsizetype received = 0;
    while (!m_dead && received < MaxBytesPerWakeup && !(oneReport && !m_queue.empty())) {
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
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { emit changed(); });
    // A bus folder removed and made again is watched again.
    m_rewatch.setInterval(1000);
    connect(&m_rewatch, &QTimer::timeout, this, [this] {
        if (watchDirectory())
            emit changed();
    });
    watchDirectory();
}

SimBusBackend::~SimBusBackend()
{
    for (const Greeted &greeted : std::as_const(m_greeted)) {
        if (greeted.fd >= 0)
            ::close(greeted.fd);
    }
}

QString SimBusBackend::folderProblem(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("the folder does not exist");
    if (!info.isDir())
        return QStringLiteral("it is not a folder");
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("this user may not read the folder");
    // The shortest device path, the folder and "/x", must fit a socket address.
    if (QFile::encodeName(directory).size() + 2 >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("the path is too long for a socket name (at most %1 bytes)")
            .arg(sizeof(sockaddr_un::sun_path) - 3);
    return QString();
}

bool SimBusBackend::watchDirectory()
{
    if (m_watcher.directories().contains(m_directory))
        return false;
    const QString problem = folderProblem(m_directory);
    if (problem.isEmpty() && m_watcher.addPath(m_directory)) {
        m_rewatch.stop();
        m_reported.clear();
        return true;
    }
    // Said once per problem, not at every look.
    const QString message = problem.isEmpty() ? QStringLiteral("it cannot be watched") : problem;
    if (message != m_reported) {
        m_reported = message;
        qWarning().noquote() << "Simulator bus" << m_directory << "cannot be used:" << message;
    }
    m_rewatch.start();
    return false;
}

QList<HidDeviceInfo> SimBusBackend::devices()
{
    watchDirectory();
    const QMutexLocker locker(&m_devicesMutex);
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

    // Each socket is greeted once and its connection kept for the open that may
    // follow; a rescan only looks at the files.
    QHash<QString, FileIdentity> present;
    std::vector<Greeting> toGreet;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = m_directory + QLatin1Char('/') + name;
        const std::optional<FileIdentity> identity = socketIdentity(path);
        if (!identity || m_lostDevices.contains(path))
            continue;
        present.insert(path, *identity);
        if (const auto greeted = m_greeted.constFind(path);
            greeted != m_greeted.cend() && greeted->identity == *identity &&
            (greeted->fd < 0 || stillQuiet(greeted->fd)))
            continue;
        if (m_silent.value(path) == *identity)
            continue;
        toGreet.emplace_back(path, *identity);
    }
    // A silent socket that has gone is forgotten: a watch that meets device after device
    // would otherwise keep every name it ever failed to greet.
    m_silent.removeIf([&present](QHash<QString, FileIdentity>::iterator it) {
        return !present.contains(it.key());
    });
    // Connections of devices that went, or that closed or spoke out of turn.
    for (auto it = m_greeted.begin(); it != m_greeted.end();) {
        const bool keep =
            present.value(it.key()) == it->identity && (it->fd < 0 || stillQuiet(it->fd));
        if (keep) {
            ++it;
            continue;
        }
        if (it->fd >= 0)
            ::close(it->fd);
        it = m_greeted.erase(it);
    }
    greetAll(toGreet, m_helloTimeoutMs);
    bool retry = false;
    for (Greeting &g : toGreet) {
        m_silent.remove(g.path);
        if (g.state == Greeting::State::Greeted)
            m_greeted.insert(g.path, {g.fd, g.identity, g.hello});
        else if (g.retry)
            retry = true;
        else if (g.error == HidOpenError::Other)
            m_silent.insert(g.path, g.identity); // not asked again until a new socket comes
    }
    if (retry)
        QTimer::singleShot(100, this, [this] { emit changed(); });

    QList<HidDeviceInfo> found;
    for (const QString &name : std::as_const(names)) {
        const QString path = m_directory + QLatin1Char('/') + name;
        if (const auto greeted = m_greeted.constFind(path); greeted != m_greeted.cend()) {
            const SimBus::Hello &hello = greeted->hello;
            // A new socket under an old name is a device plugged in again.
            const FileIdentity &id = greeted->identity;
            const QString instance =
                QStringLiteral("%1:%2:%3").arg(id.device).arg(id.inode).arg(id.changeTimeNs);
            found.append({path, instance, hello.vendorId, hello.productId, hello.productName});
        }
    }
    return found;
}

std::unique_ptr<HidConnection> SimBusBackend::open(const QString &path, HidOpenError *error)
{
    const QMutexLocker locker(&m_devicesMutex);
    HidOpenError reason = HidOpenError::Gone;
    std::unique_ptr<HidConnection> connection;
    const std::optional<FileIdentity> identity = socketIdentity(path);
    const bool lost = identity && m_lostDevices.value(path) == *identity;
    if (identity && !lost) {
        auto greeted = m_greeted.find(path);
        // The connection the scan made is handed over, unless it is stale.
        if (greeted != m_greeted.end() &&
            (greeted->identity != *identity || greeted->fd < 0 || !stillQuiet(greeted->fd))) {
            if (greeted->fd >= 0)
                ::close(greeted->fd);
            m_greeted.erase(greeted);
            greeted = m_greeted.end();
        }
        if (greeted == m_greeted.end()) {
            std::vector<Greeting> one;
            one.emplace_back(path, *identity);
            greetAll(one, m_helloTimeoutMs);
            reason = one.front().error;
            if (one.front().state == Greeting::State::Greeted)
                greeted = m_greeted.insert(path, {one.front().fd, *identity, one.front().hello});
        }
        if (greeted != m_greeted.end()) {
            connection = std::make_unique<SimBusConnection>(this, greeted->fd, path, *identity,
                                                            greeted->hello);
            greeted->fd = -1; // in the connection's hands now
            reason = HidOpenError::None;
        }
    }
    if (error)
        *error = reason;
    return connection;
}

HidLockName SimBusBackend::lockName(const QString &path) const
{
    const QFileInfo socket(path);
    return {socket.path() + QStringLiteral("/.") + socket.fileName() + QStringLiteral(".lock"),
            HidLockName::Kind::LockFile};
}

void SimBusBackend::connectionClosed(const QString &path, const FileIdentity &identity)
{
    // The next open greets the device anew.
    const QMutexLocker locker(&m_devicesMutex);
    if (const auto greeted = m_greeted.constFind(path);
        greeted != m_greeted.cend() && greeted->fd < 0 && greeted->identity == identity)
        m_greeted.erase(greeted);
}

void SimBusBackend::connectionLost(const QString &path, const FileIdentity &identity)
{
    {
        const QMutexLocker locker(&m_devicesMutex);
        m_lostDevices.insert(path, identity);
    }
    // Queued: this can run inside a read or write, and the controller rescans on the signal.
    QMetaObject::invokeMethod(
        this, [this] { emit changed(); }, Qt::QueuedConnection);
}
