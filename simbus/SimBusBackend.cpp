#include "simbus/SimBusBackend.h"

#include "simbus/BusSocket.h"
#include "simbus/SimBusProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

namespace {

constexpr size_t MaxQueuedReports = 64;
constexpr int WriteTimeoutMs = 1000;
// Bounds the work one wake-up does, so a device that floods the bus cannot stall the GUI.
constexpr qsizetype MaxBytesPerWakeup = 256 * 1024;

using BusSocket::Handle;
using BusSocket::NoHandle;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::min<qint64>(deadline.remainingTime(), INT_MAX)); // -1 waits for ever
}

// Waits for `handle` to be ready: > 0 ready, 0 deadline passed, < 0 error.
int waitFor(Handle handle, bool forWrite, const QDeadlineTimer &deadline)
{
    std::vector<BusSocket::Wait> one{{handle, forWrite}};
    return BusSocket::wait(one, remainingMs(deadline));
}

bool wouldBlock(const std::error_code &error)
{
    return error == std::errc::operation_would_block ||
           error == std::errc::resource_unavailable_try_again;
}

HidOpenError openErrorFor(const std::error_code &error)
{
    if (error == std::errc::no_such_file_or_directory ||
        error ==
            std::errc::connection_refused) // a socket file left behind by a device that has gone
        return HidOpenError::Gone;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return HidOpenError::PermissionDenied;
    return HidOpenError::Other;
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
    Handle fd = NoHandle;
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
        if (fd != NoHandle)
            BusSocket::close(fd);
        fd = NoHandle;
    }

    // Takes what the socket has; false while more is to come.
    void receive()
    {
        if (connecting) {
            if (const std::error_code error = BusSocket::connectError(fd)) {
                retry = wouldBlock(error);
                fail(openErrorFor(error));
                return;
            }
            connecting = false;
            return;
        }
        while (data.size() < needed) {
            // No further than the hello, so no report after it is taken early.
            char chunk[4096];
            std::error_code error;
            const qint64 count = BusSocket::receive(
                fd, chunk, std::min<qint64>(sizeof chunk, needed - data.size()), &error);
            if (count > 0) {
                data.append(chunk, count);
                continue;
            }
            if (count < 0 && wouldBlock(error))
                return;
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
        std::error_code error;
        g.fd = BusSocket::startConnect(g.path, &error, &g.connecting);
        if (g.fd == NoHandle) {
            g.retry = wouldBlock(error);
            g.fail(openErrorFor(error));
        }
    }
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        std::vector<BusSocket::Wait> waiting;
        std::vector<Greeting *> owners;
        for (Greeting &g : greetings) {
            if (g.state != Greeting::State::Waiting)
                continue;
            waiting.push_back({g.fd, g.connecting});
            owners.push_back(&g);
        }
        if (waiting.empty())
            return;
        const int ready = BusSocket::wait(waiting, remainingMs(deadline));
        if (ready <= 0) {
            // Silent until the deadline: no hello will come in time.
            for (Greeting *g : owners)
                g->fail(HidOpenError::Other);
            return;
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].ready)
                owners[i]->receive();
        }
    }
}

} // namespace

// The connection the utility holds to one device. Reports that arrive while the utility is
// idle are queued by a socket notifier, which also notices when the device goes away.
class SimBusConnection : public HidConnection
{
public:
    SimBusConnection(SimBusBackend *backend, Handle fd, const QString &path,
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
    Handle m_fd = NoHandle;
    QString m_path;
    SimBusBackend::FileIdentity m_identity;
    HidCaps m_caps;
    SimBus::FrameDecoder m_decoder;
    std::deque<QByteArray> m_queue;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_dead = false;
};

SimBusConnection::SimBusConnection(SimBusBackend *backend, Handle fd, const QString &path,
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
    BusSocket::close(m_fd);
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
        std::error_code error;
        const qint64 count =
            BusSocket::send(m_fd, frame.constData() + sent, frame.size() - sent, &error);
        if (count >= 0) {
            sent += count;
            continue;
        }
        if (wouldBlock(error) && waitFor(m_fd, true, deadline) > 0)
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
    // read, so a wait is the first look at the socket.
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (m_queue.empty() && !m_dead) {
        const int ready = waitFor(m_fd, false, deadline);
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
        std::error_code error;
        const qint64 count = BusSocket::receive(m_fd, chunk, sizeof chunk, &error);
        if (count > 0) {
            received += count;
            m_decoder.append(QByteArrayView(chunk, count));
            takeFrames();
        } else if (count == 0) {
            fail(); // the device closed the connection (perhaps mid-frame): it has gone
        } else if (wouldBlock(error)) {
            return;
        } else {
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
        if (greeted.fd != NoHandle)
            BusSocket::close(greeted.fd);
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
    return BusSocket::folderProblem(directory);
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
        const std::optional<FileIdentity> identity = BusSocket::entryIdentity(it.key());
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
        const std::optional<FileIdentity> identity = BusSocket::entryIdentity(path);
        if (!identity || m_lostDevices.contains(path))
            continue;
        present.insert(path, *identity);
        if (const auto greeted = m_greeted.constFind(path);
            greeted != m_greeted.cend() && greeted->identity == *identity &&
            (greeted->fd == NoHandle || BusSocket::stillQuiet(greeted->fd)))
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
        const bool keep = present.value(it.key()) == it->identity &&
                          (it->fd == NoHandle || BusSocket::stillQuiet(it->fd));
        if (keep) {
            ++it;
            continue;
        }
        if (it->fd != NoHandle)
            BusSocket::close(it->fd);
        it = m_greeted.erase(it);
    }
    greetAll(toGreet, m_helloTimeoutMs);
    bool retry = false;
    QHash<QString, FileIdentity> denied; // asked again at every scan: a refusal costs nothing
    for (Greeting &g : toGreet) {
        m_silent.remove(g.path);
        if (g.state == Greeting::State::Greeted)
            m_greeted.insert(g.path, {g.fd, g.identity, g.hello});
        else if (g.error == HidOpenError::PermissionDenied)
            denied.insert(g.path, g.identity);
        else if (g.retry)
            retry = true;
        else if (g.error == HidOpenError::Other)
            m_silent.insert(g.path, g.identity); // not asked again until a new socket comes
    }
    if (retry)
        QTimer::singleShot(100, this, [this] { emit changed(); });

    // A new socket under an old name is a device plugged in again.
    const auto instanceOf = [](const FileIdentity &id) {
        return QStringLiteral("%1:%2:%3").arg(id.device).arg(id.inode).arg(id.changeTimeNs);
    };
    QList<HidDeviceInfo> found;
    for (const QString &name : std::as_const(names)) {
        const QString path = m_directory + QLatin1Char('/') + name;
        if (const auto greeted = m_greeted.constFind(path); greeted != m_greeted.cend()) {
            const SimBus::Hello &hello = greeted->hello;
            found.append({path, instanceOf(greeted->identity), hello.vendorId, hello.productId,
                          hello.productName});
        } else if (const auto refused = denied.constFind(path); refused != denied.cend()) {
            HidDeviceInfo info;
            info.path = path;
            info.instance = instanceOf(*refused);
            info.accessDenied = true;
            found.append(info);
        }
    }
    return found;
}

std::unique_ptr<HidConnection> SimBusBackend::open(const QString &path, HidOpenError *error)
{
    const QMutexLocker locker(&m_devicesMutex);
    HidOpenError reason = HidOpenError::Gone;
    std::unique_ptr<HidConnection> connection;
    const std::optional<FileIdentity> identity = BusSocket::entryIdentity(path);
    const bool lost = identity && m_lostDevices.value(path) == *identity;
    if (identity && !lost) {
        auto greeted = m_greeted.find(path);
        // The connection the scan made is handed over, unless it is stale.
        if (greeted != m_greeted.end() &&
            (greeted->identity != *identity || greeted->fd == NoHandle ||
             !BusSocket::stillQuiet(greeted->fd))) {
            if (greeted->fd != NoHandle)
                BusSocket::close(greeted->fd);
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
            greeted->fd = NoHandle; // in the connection's hands now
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
        greeted != m_greeted.cend() && greeted->fd == NoHandle && greeted->identity == identity)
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
