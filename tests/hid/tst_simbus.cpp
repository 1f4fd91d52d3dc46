/*
 * Checks SimBusBackend from the outside, against sockets served inside the test and against the
 * real simulator process. A FakeDevice listens in a bus folder that is fresh for each test, sends
 * a hello on connection and then exchanges length-prefixed frames, while the test lists, opens,
 * reads and writes through the backend. Its serving thread and the test thread share the list of
 * open connections under a mutex. Tests on change notices clear their QSignalSpy just before the
 * event they are about, then wait in QTRY macros, which run the event loop. The folder, hello and
 * frame faults each have a test of what the backend must still report.
 */
#include "sim/TesterModel.h"
#include "simbus/SimBusBackend.h"
#include "simbus/SimBusProtocol.h"
#include "tests/support/RawBus.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using RawBus::sendAll;

QByteArray hello(quint16 vendorId, quint16 productId, quint16 inputLength, quint16 outputLength,
                 const QString &name)
{
    return SimBus::encodeHello({vendorId, productId, inputLength, outputLength, name});
}

// A tester-like device with 8-byte input and 4-byte output reports.
QByteArray testerHello()
{
    return hello(0x0894, 0x8000, 8, 4, QStringLiteral("Test Tester"));
}

// Builds a whole input report of 8 bytes, the input length testerHello() announces: the first
// byte, up to 7 bytes of `rest`, then zeros. inputReport(1, "abc") gives 01 61 62 63 00 00 00 00.
QByteArray inputReport(char first, const QByteArray &rest = {})
{
    QByteArray report(8, '\0');
    report[0] = first;
    // Replaces as many bytes as it puts in, so the report keeps its 8 bytes; anything in `rest`
    // past the seventh byte is dropped.
    report.replace(1, std::min<qsizetype>(rest.size(), 7), rest.left(7));
    return report;
}

// A device made inside the test: a listening socket served by its own thread, because the
// backend blocks while it waits for answers. The bus as the system carries it (RawBus).
class FakeDevice
{
public:
    // What the device does on each connection. The defaults make a well-behaved tester that
    // ignores output reports, so a test names only the fields in which its device differs.
    struct Behaviour
    {
        QByteArray greeting = testerHello(); // sent on every connection; empty: a silent device
        QByteArray afterGreeting;            // sent in the same write as the greeting
        bool closeAfterGreeting = false;
        // Called on the serving thread, with the frame's contents without its length prefix. When
        // unset, frames are read and dropped.
        std::function<QByteArray(const QByteArray &frame)> answer; // bytes sent back per frame
    };

    // Binds under a dot-name in the directory and, if `publish`, renames into `path`.
    FakeDevice(const QString &path, Behaviour behaviour, bool publish = true)
        : m_finalPath(path), m_behaviour(std::move(behaviour))
    {
        const QFileInfo info(path);
        // For a path ending in "kvl-1" the socket is first bound as ".kvl-1.tmp" in the same
        // folder, so the later rename shows a device that already listens.
        m_path = info.dir().filePath(QLatin1Char('.') + info.fileName() + ".tmp");
        m_listenFd = RawBus::listen(m_path);
        if (m_listenFd == RawBus::NoHandle)
            qFatal("cannot listen on %s", qPrintable(m_path));
        // A rename keeps the file's identity, so the value taken here still matches after
        // publish() and lets the destructor tell its own socket from a successor's.
        m_inode = TestAccess::fileIdentity(m_path);
        if (publish)
            this->publish();
        // Started last, when the socket, path and identity are set. A client that connects to the
        // published name before this waits in the listen queue until serve() accepts it.
        m_thread = std::thread([this] { serve(); });
    }

    ~FakeDevice()
    {
        // serve() looks at the flag between polls. Joining first means nothing else touches
        // m_clients or the listening socket below, so they can be closed without the mutex.
        m_stop = true;
        m_thread.join();
        for (RawBus::Handle fd : m_clients)
            RawBus::close(fd);
        RawBus::close(m_listenFd);
        // Only our own socket: another device may have been renamed over our name.
        if (TestAccess::fileIdentity(m_path) == m_inode)
            RawBus::remove(m_path);
    }

    void publish()
    {
        // On failure QVERIFY leaves this function before m_path changes, so the destructor still
        // looks for the socket under its dot-name.
        QVERIFY(RawBus::rename(m_path, m_finalPath));
        m_path = m_finalPath;
    }

    // Takes away only the name. The listening socket and the open connections live on, so the
    // backend has to learn of the removal from the folder.
    void unplug() { RawBus::remove(m_path); }

    void sendToAll(const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        for (RawBus::Handle fd : m_clients)
            sendAll(fd, bytes);
    }

    // Closes every open connection from the device's side.
    void closeAll()
    {
        std::lock_guard lock(m_mutex);
        // Only shuts the connection down; the handle stays open and listed. serve() then sees the
        // end of the stream and does the closing, so a handle is not closed while that thread may
        // be polling it.
        for (RawBus::Handle fd : m_clients)
            RawBus::shutdown(fd);
    }

private:
    // The device's thread. Each round polls the listener and the clients known at its start,
    // accepts at most one connection, then reads once from each client that has data.
    void serve()
    {
        // One decoder per connection, used by this thread alone. It is erased with its connection
        // because the system may reuse the handle's number, and the next client would inherit half
        // a frame.
        std::map<RawBus::Handle, SimBus::FrameDecoder> decoders;
        std::vector<bool> ready;
        while (!m_stop) {
            std::vector<RawBus::Handle> fds{m_listenFd};
            {
                // Copies the handles so that the mutex is free during the poll and closeAll() need
                // not wait for it. The listener is at index 0 and the clients follow, which is the
                // order `ready` is read in.
                std::lock_guard lock(m_mutex);
                for (RawBus::Handle fd : m_clients)
                    fds.push_back(fd);
            }
            // The short limit bounds how long the destructor waits for the thread, and how long a
            // newly listed client goes unpolled.
            if (RawBus::poll(fds, &ready, 20) <= 0)
                continue;
            if (ready[0]) {
                const RawBus::Handle fd = RawBus::accept(m_listenFd);
                if (fd != RawBus::NoHandle)
                    ++m_accepted;
                // This connection is closed at once and never enters m_clients, so neither the
                // loop below nor closeAll() meets its handle again.
                if (fd != RawBus::NoHandle && m_behaviour.closeAfterGreeting) {
                    sendAll(fd, m_behaviour.greeting + m_behaviour.afterGreeting);
                    RawBus::close(fd);
                } else if (fd != RawBus::NoHandle) {
                    // Listed before greeting, so a test that has the hello can close it.
                    std::lock_guard lock(m_mutex);
                    m_clients.push_back(fd);
                    // Still under the mutex: a closeAll() from the test thread waits until the
                    // greeting is out and cannot cut it short.
                    sendAll(fd, m_behaviour.greeting + m_behaviour.afterGreeting);
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!ready[i])
                    continue;
                const RawBus::Handle fd = fds[i];
                char buffer[4096];
                const qint64 count = RawBus::receive(fd, buffer, sizeof buffer);
                // Zero is the peer's close or a shutdown by closeAll(), and less is an error. The
                // handle is unlisted and closed under one lock, so closeAll() cannot act on a
                // number already given back.
                if (count <= 0) {
                    std::lock_guard lock(m_mutex);
                    std::erase(m_clients, fd);
                    decoders.erase(fd);
                    RawBus::close(fd);
                    continue;
                }
                SimBus::FrameDecoder &decoder = decoders[fd];
                decoder.append(QByteArrayView(buffer, count));
                // A single receive may bring several frames or part of one. The loop takes out the
                // complete ones, and the decoder keeps the rest for the next receive.
                while (const std::optional<QByteArray> frame = decoder.takeFrame()) {
                    if (m_behaviour.answer)
                        sendAll(fd, m_behaviour.answer(*frame));
                }
            }
        }
    }

    // Where the socket file is now: the dot-name until publish() succeeds, then m_finalPath.
    QString m_path;
    QString m_finalPath;
    Behaviour m_behaviour;
    RawBus::Handle m_listenFd = RawBus::NoHandle;
    quint64 m_inode = 0;
    // Guards m_clients, which serve() changes while the test thread may be walking it.
    std::mutex m_mutex;
    std::vector<RawBus::Handle> m_clients;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;

public:
    // Connections the device has accepted so far.
    std::atomic<int> m_accepted = 0;
};

// Answers every output report with an input report carrying the same bytes after the ID.
QByteArray echo(const QByteArray &frame)
{
    // mid(1) drops the output report's ID. 02 'a' 'b' 'c' comes back as 01 'a' 'b' 'c' and four
    // zeros, in a frame of its own.
    return SimBus::encodeFrame(inputReport(1, frame.mid(1)));
}

} // namespace

class TestSimBus : public QObject
{
    Q_OBJECT
private slots:
    // A fresh bus directory for every test.
    void init()
    {
        // Replacing the pointer destroys the previous test's QTemporaryDir, which removes that
        // folder and whatever was left in it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void listsDevicesFromTheirHellos();
    void devicesAppearByRenameAndGoByUnlink();
    void writeReadRoundTrip();
    void keepsNewest64UnreadReports();
    void brokenDevices_data();
    void brokenDevices();
    void deviceClosingHeldConnectionIsGone();
    void realSimulator();
    void realSimulatorKilled();
    void eachDeviceIsGreetedOnce();
    void unusableBusFolderIsSaidOnce_data();
    void unusableBusFolderIsSaidOnce();
    void busFolderMadeAgainIsWatchedAgain();

private:
    QString pathOf(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSimBus::listsDevicesFromTheirHellos()
{
    FakeDevice tester(pathOf("b-tester"), {});
    // Made second but named to sort first, so the checks below show that the list is ordered by
    // path and not by the order of arrival.
    FakeDevice mouse(pathOf("a-mouse"), {.greeting = hello(0x046d, 0xc077, 5, 1,
                                                           QStringLiteral("USB Optical Mouse"))});
    // Stays under its dot-name and must not be listed, although it listens and would greet.
    FakeDevice notYetPlugged(pathOf("hidden"), {}, false);
    FakeDevice badMagic(pathOf("c-bad"), {.greeting = QByteArray("KVLHID02").leftJustified(24, 0)});
    FakeDevice silent(pathOf("d-silent"), {.greeting = {}});
    // A socket file nobody listens on any more, and a file that is no socket.
    QVERIFY(RawBus::makeStale(pathOf("e-stale")));
    QFile notes(pathOf("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));

    SimBusBackend backend(m_dir->path());
    // Long enough for a busy machine (or a sanitizer build) to greet in time.
    backend.setHelloTimeout(1500);
    QElapsedTimer timer;
    timer.start();
    const QList<HidDeviceInfo> devices = backend.devices();
    QVERIFY(timer.elapsed() < 5000); // the silent device costs one bounded wait

    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].path, pathOf("a-mouse"));
    QCOMPARE(devices[0].vendorId, 0x046d);
    QCOMPARE(devices[0].productId, 0xc077);
    QCOMPARE(devices[0].productName, QStringLiteral("USB Optical Mouse"));
    QCOMPARE(devices[1].path, pathOf("b-tester"));
    QCOMPARE(devices[1].vendorId, 0x0894);
    QCOMPARE(devices[1].productId, 0x8000);
    QCOMPARE(devices[1].productName, QStringLiteral("Test Tester"));
}

void TestSimBus::devicesAppearByRenameAndGoByUnlink()
{
    SimBusBackend backend(m_dir->path());
    QSignalSpy changed(&backend, &HidBackend::changed);
    FakeDevice device(pathOf("kvl-1"), {}, false);
    QVERIFY(backend.devices().isEmpty());

    // Drops any notice from the setup, so that the count below can only come from the rename.
    changed.clear();
    device.publish();
    QTRY_VERIFY(changed.count() > 0);
    QCOMPARE(backend.devices().size(), 1);

    changed.clear();
    device.unplug();
    QTRY_VERIFY(changed.count() > 0);
    QVERIFY(backend.devices().isEmpty());
}

void TestSimBus::writeReadRoundTrip()
{
    FakeDevice device(pathOf("kvl-1"), {.answer = echo});
    SimBusBackend backend(m_dir->path());
    // Starts as a failure, so the check for None shows that a successful open writes the value.
    HidOpenError error = HidOpenError::Other;
    const std::unique_ptr<HidConnection> connection = backend.open(pathOf("kvl-1"), &error);
    QVERIFY(connection);
    QCOMPARE(error, HidOpenError::None);
    QCOMPARE(connection->caps().inputLength, 8);
    QCOMPARE(connection->caps().outputLength, 4);

    QByteArray report;
    QCOMPARE(connection->read(report, 0), HidReadResult::Timeout);
    // Three bytes, one short of the announced output length of 4. The literal is split because "a"
    // and "b" are hex digits and would otherwise be read as part of the \x02 escape.
    QVERIFY(!connection->write("\x02"
                               "ab")); // not a whole output report
    for (const QByteArray text : {"abc", "xyz"}) {
        QVERIFY(connection->write(QByteArray(1, '\x02') + text));
        QCOMPARE(connection->read(report, 2000), HidReadResult::Ok);
        QCOMPARE(report, inputReport(1, text));
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(connection->read(report, 100), HidReadResult::Timeout);
    // The wait was for 100 ms; 10 ms of slack allow for a timer that ends slightly early.
    QVERIFY(timer.elapsed() >= 90);

    QVERIFY(!backend.open(pathOf("nothing-here"), &error));
    QCOMPARE(error, HidOpenError::Gone);
}

void TestSimBus::keepsNewest64UnreadReports()
{
    // 70 reports numbered 0 to 69 in their first byte, sent in one write with the hello. The
    // backend must therefore also keep bytes that arrive together with the greeting.
    QByteArray burst;
    for (int i = 0; i < 70; ++i)
        burst += SimBus::encodeFrame(inputReport(char(i)));
    FakeDevice device(pathOf("kvl-1"), {.afterGreeting = burst});
    SimBusBackend backend(m_dir->path());
    const std::unique_ptr<HidConnection> connection = backend.open(pathOf("kvl-1"), nullptr);
    QVERIFY(connection);
    QTest::qWait(50); // the reports arrive while the utility is idle

    QByteArray report;
    // With 70 reports sent and the newest 64 kept, the first 70 - 64 = 6 are dropped, so reading
    // starts at number 6 and ends at 69. One more read has to time out.
    for (int i = 6; i < 70; ++i) {
        QCOMPARE(connection->read(report, 1000), HidReadResult::Ok);
        QCOMPARE(report, inputReport(char(i)));
    }
    QCOMPARE(connection->read(report, 50), HidReadResult::Timeout);
}

// Rows with `opens` false fail in the hello, so no connection is made. The others greet correctly
// and go wrong in the first frame, which the held connection must report.
void TestSimBus::brokenDevices_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("afterGreeting");
    QTest::addColumn<bool>("closeAfterGreeting");
    QTest::addColumn<bool>("opens");

    const QByteArray good = testerHello();
    // Only the first 8 bytes are replaced. The rest of the hello is valid, so nothing but the
    // magic can cause the refusal.
    QTest::newRow("wrong magic") << QByteArray("XVLHID01") + good.mid(8) << QByteArray() << false
                                 << false;
    QTest::newRow("zero input length")
        << hello(0x0894, 0x8000, 0, 4, "T") << QByteArray() << false << false;
    QTest::newRow("hello cut short") << good.left(12) << QByteArray() << true << false;
    QTest::newRow("name cut short") << good.chopped(3) << QByteArray() << true << false;
    QTest::newRow("silent") << QByteArray() << QByteArray() << false << false;
    // The prefix matches the 9 bytes that follow, so the framing is sound. The fault is that an
    // input report must have exactly the 8 bytes of the hello; the next row tries 7.
    QTest::newRow("frame too long")
        << good << SimBus::encodeFrame(QByteArray(9, 'x')) << false << true;
    QTest::newRow("frame too short")
        << good << SimBus::encodeFrame(QByteArray(7, 'x')) << false << true;
    // Announces 65535 bytes and sends 3 with the connection left open. The rest never comes, so
    // the backend has to give up on the length itself.
    QTest::newRow("huge frame announced") << good
                                          << QByteArray("\xff\xff"
                                                        "abc")
                                          << false << true;
    // Announces 8 bytes, low byte first, and closes after 3. The explicit size of 5 is needed
    // because the zero in the prefix would otherwise end the array after one byte.
    QTest::newRow("closed mid-frame") << good
                                      << QByteArray("\x08\x00"
                                                    "abc",
                                                    5)
                                      << true << true;
}

void TestSimBus::brokenDevices()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, afterGreeting);
    QFETCH(bool, closeAfterGreeting);
    QFETCH(bool, opens);
    FakeDevice device(pathOf("kvl-1"), {.greeting = greeting,
                                        .afterGreeting = afterGreeting,
                                        .closeAfterGreeting = closeAfterGreeting});
    SimBusBackend backend(m_dir->path());
    // Short enough that the silent row, which can only end by this timeout, stays well inside the
    // 2000 ms checked below.
    backend.setHelloTimeout(300);
    QSignalSpy changed(&backend, &HidBackend::changed);
    QElapsedTimer timer;
    timer.start();

    HidOpenError error = HidOpenError::None;
    const std::unique_ptr<HidConnection> connection = backend.open(pathOf("kvl-1"), &error);
    QCOMPARE(bool(connection), opens);
    if (connection) {
        QByteArray report;
        // A broken frame or a closed connection must give Error; Timeout would mean the backend
        // still takes the device for a live one.
        QCOMPARE(connection->read(report, 3000), HidReadResult::Error);
        QVERIFY(!connection->write("\x01\x07\x00\x00"));
        QTRY_VERIFY(changed.count() > 0);
    } else {
        QVERIFY(error != HidOpenError::None);
    }
    QVERIFY(timer.elapsed() < 2000);
    // Gone for good while this socket stays, even though fresh connections may still greet.
    QVERIFY(backend.devices().isEmpty());
}

void TestSimBus::deviceClosingHeldConnectionIsGone()
{
    auto device = std::make_unique<FakeDevice>(pathOf("kvl-1"), FakeDevice::Behaviour{});
    SimBusBackend backend(m_dir->path());
    const std::unique_ptr<HidConnection> connection = backend.open(pathOf("kvl-1"), nullptr);
    QVERIFY(connection);
    QSignalSpy changed(&backend, &HidBackend::changed);

    device->closeAll();
    QTRY_VERIFY(changed.count() > 0); // noticed without any read
    QVERIFY(backend.devices().isEmpty());
    QByteArray report;
    QCOMPARE(connection->read(report, 0), HidReadResult::Error);
    HidOpenError error = HidOpenError::None;
    // The socket file is still there and the fake device would accept again, yet the backend must
    // refuse: a device that closed a held connection counts as gone.
    QVERIFY(!backend.open(pathOf("kvl-1"), &error));
    QCOMPARE(error, HidOpenError::Gone);

    // A new device plugged in under the same name is a different device.
    FakeDevice replacement(pathOf("kvl-1"), {.greeting = hello(0x0894, 0x8000, 8, 4, "New")});
    // The old device goes only after the new one has taken its name. Both socket files existed at
    // once, so their identities differ and the old destructor leaves the new file in place.
    device.reset();
    const QList<HidDeviceInfo> devices = backend.devices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].productName, QStringLiteral("New"));
    QVERIFY(backend.open(pathOf("kvl-1"), nullptr));
}

void TestSimBus::realSimulator()
{
    const QString bus = pathOf("bus"); // the simulator creates it
    SimBusBackend backend(bus);
    QSignalSpy changed(&backend, &HidBackend::changed);
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(KVL_TESTER_SIM_PATH), {bus});
    QVERIFY(simulator.waitForStarted());

    // Calls devices() again and again while the simulator starts. The backend was made before the
    // folder existed, so it must pick the folder up later.
    QTRY_COMPARE(backend.devices().size(), 1);
    const HidDeviceInfo info = backend.devices().first();
    QCOMPARE(info.vendorId, 0x0894);
    QCOMPARE(info.productId, 0x8000);
    const std::unique_ptr<HidConnection> connection = backend.open(info.path, nullptr);
    QVERIFY(connection);
    QCOMPARE(connection->caps().inputLength, 4097);
    QCOMPARE(connection->caps().outputLength, 4097);

    // write() takes whole output reports only, so the two bytes of the request, report ID 1 and
    // code 7 for the key file, are padded with zeros to 4097.
    QByteArray request(4097, '\0');
    request[0] = 1;
    request[1] = 7;
    QVERIFY(connection->write(request));
    QByteArray reply;
    QCOMPARE(connection->read(reply, 5000), HidReadResult::Ok);
    QCOMPARE(reply.at(0), '\x01');
    // The text starts after the ID and ends before the first zero. With that zero at index 10,
    // mid(1, 9) takes bytes 1 to 9.
    QCOMPARE(reply.mid(1, reply.indexOf('\0', 1) - 1), TesterModel().keyFile);

    changed.clear();
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
    // A normal exit with code 0 shows that the simulator handled the termination request itself
    // and was not ended by the signal, which is what gives it the chance to remove its socket
    // file.
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
    QTRY_VERIFY(changed.count() > 0);
    QVERIFY(backend.devices().isEmpty());
    QCOMPARE(connection->read(reply, 1000), HidReadResult::Error);
    // No socket file and no temporary one left behind.
    QCOMPARE(
        QDir(bus).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// A simulator that dies without a word (killed, a crash) is gone too: its connection closes.
void TestSimBus::realSimulatorKilled()
{
    const QString bus = pathOf("bus");
    SimBusBackend backend(bus);
    QSignalSpy changed(&backend, &HidBackend::changed);
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(KVL_TESTER_SIM_PATH), {bus});
    QVERIFY(simulator.waitForStarted());
    QTRY_COMPARE(backend.devices().size(), 1);
    const std::unique_ptr<HidConnection> connection =
        backend.open(backend.devices().first().path, nullptr);
    QVERIFY(connection);

    changed.clear();
    // A killed process cannot clean up, so its socket file stays and the folder shows no change.
    // The notice has to come from the held connection closing.
    simulator.kill();
    QVERIFY(simulator.waitForFinished(5000));
    QTRY_VERIFY(changed.count() > 0);
    QByteArray reply;
    QCOMPARE(connection->read(reply, 1000), HidReadResult::Error);
    // Its device file stays behind, and names a device that is there no more.
    QVERIFY(backend.devices().isEmpty());
}

void TestSimBus::eachDeviceIsGreetedOnce()
{
    FakeDevice tester(pathOf("kvl-1"), {.answer = echo});
    FakeDevice silent(pathOf("silent"), {.greeting = {}});
    SimBusBackend backend(m_dir->path());
    backend.setHelloTimeout(200);
    QCOMPARE(backend.devices().size(), 1);
    // Asked twice on purpose: the second scan must answer from what the first one learned, without
    // a new connection to either device.
    QCOMPARE(backend.devices().size(), 1);
    // The scan's connection is the one the open hands out.
    HidOpenError error = HidOpenError::Other;
    const std::unique_ptr<HidConnection> connection = backend.open(pathOf("kvl-1"), &error);
    QVERIFY(connection);
    QCOMPARE(backend.devices().size(), 1);
    // Counted after three scans and one open, with the connection in use during the last scan.
    QCOMPARE(tester.m_accepted.load(), 1);
    // A device that never greets is not waited for again at every scan.
    QCOMPARE(silent.m_accepted.load(), 1);

    QByteArray report;
    QVERIFY(connection->write(QByteArrayLiteral("\x02xyz")));
    QCOMPARE(connection->read(report, 2000), HidReadResult::Ok);
    QCOMPARE(report, inputReport(1, "xyz"));
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}
} // namespace

void TestSimBus::unusableBusFolderIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("missing, and not made") << "missing";
    QTest::newRow("cannot be made") << "under a file";
    QTest::newRow("too long for a socket name") << "long";
}

void TestSimBus::unusableBusFolderIsSaidOnce()
{
    QFETCH(QString, kind);
    QFile file(pathOf("plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString bus = pathOf("plain");
    if (kind == QLatin1String("under a file"))
        bus = pathOf("plain/bus");
    if (kind == QLatin1String("missing"))
        bus = pathOf("missing");
    if (kind == QLatin1String("long")) {
        // 110 characters are already more than the 108 bytes a Linux socket address has for its
        // path. The folder is really made, so its length is the only thing wrong with it.
        bus = pathOf(QString(110, QLatin1Char('b')));
        QVERIFY(QDir().mkpath(bus));
    }
    g_warnings.clear();
    // Installed before the backend is made and put back after it is destroyed, so a repeated
    // warning from its constructor, either scan or its destructor would be counted.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    {
        SimBusBackend backend(bus);
        QVERIFY(backend.devices().isEmpty());
        QVERIFY(backend.devices().isEmpty());
    }
    qInstallMessageHandler(previous);
    QCOMPARE(g_warnings.size(), 1);
    QVERIFY2(g_warnings.first().contains(bus), qPrintable(g_warnings.first()));
    // A folder that is not there is not made.
    if (kind == QLatin1String("missing") || kind == QLatin1String("under a file"))
        QVERIFY(!QFileInfo::exists(bus));
}

void TestSimBus::busFolderMadeAgainIsWatchedAgain()
{
    const QString bus = pathOf("bus");
    QVERIFY(QDir().mkpath(bus));
    SimBusBackend backend(bus);
    QSignalSpy changed(&backend, &HidBackend::changed);
    // Watching ends with the folder that is deleted, so the one made below under the same path has
    // to be found and watched anew.
    QVERIFY(QDir(bus).removeRecursively());
    QTRY_VERIFY(changed.count() > 0);
    QVERIFY(backend.devices().isEmpty());

    QVERIFY(QDir().mkpath(bus));
    changed.clear();
    // The device is published before the next line runs the event loop. Whichever notice arrives
    // first, the scan at the end finds the socket in place.
    FakeDevice device(bus + QStringLiteral("/kvl-1"), {});
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 5000);
    QCOMPARE(backend.devices().size(), 1);
}

// Runs with a QCoreApplication: the tests need an event loop for notices and process handling, but
// no display.
QTEST_GUILESS_MAIN(TestSimBus)
#include "tst_simbus.moc"
