#include "hid/HidDeviceController.h"
#include "hid/HidapiBackend.h"
#include "hid/HidapiConnection.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// The real backend in its polling mode, scanning a list the test controls.
class PollingBackend : public HidapiBackend
{
public:
    explicit PollingBackend(int pollIntervalMs = 20) : HidapiBackend(Watch::Poll, pollIntervalMs) {}
    QList<HidDeviceInfo> enumerate() override { return plugged; }
    QString instanceOf(const QString &path) override { return instances.value(path); }
    using HidapiBackend::markLost;

    QList<HidDeviceInfo> plugged;
    QHash<QString, QString> instances;
};

QStringList pathsOf(const QList<HidDeviceInfo> &devices)
{
    QStringList paths;
    for (const HidDeviceInfo &info : devices)
        paths << info.path;
    return paths;
}

HidDeviceInfo device(const QString &path)
{
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = 0x0894;
    info.productId = 0x8000;
    return info;
}

hid_device_info entry(char *path, quint16 vendorId, quint16 productId, wchar_t *product)
{
    hid_device_info info = {};
    info.path = path;
    info.vendor_id = vendorId;
    info.product_id = productId;
    info.product_string = product;
    return info;
}

} // namespace

class TestHidapiBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void devicesListsEachPathOnce();
    void enumerationMerged();
    void openFailures_data();
    void openFailures();
    void placeReport_data();
    void placeReport();
    void classifyFailure_data();
    void classifyFailure();
    void pollingEmitsOnlyWhenPathsChange();
    void pollingComparesWithTheLastListing();
    void lostDeviceLetGoThenTakenAgain();

private:
    QTemporaryDir m_dir;
    QString m_plainFile;
};

void TestHidapiBackend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plainFile = m_dir.filePath(QStringLiteral("not-a-hidraw-node"));
    QFile file(m_plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Runs against this machine's real hidraw devices, of which there may be none.
void TestHidapiBackend::devicesListsEachPathOnce()
{
    HidapiBackend backend;
    const QList<HidDeviceInfo> first = backend.devices();
    QSet<QString> seen;
    for (const HidDeviceInfo &info : first) {
        QVERIFY(!info.path.isEmpty());
        QVERIFY2(!seen.contains(info.path), qPrintable(info.path));
        seen.insert(info.path);
    }

    QStringList firstPaths, secondPaths;
    for (const HidDeviceInfo &info : first)
        firstPaths << info.path;
    for (const HidDeviceInfo &info : backend.devices())
        secondPaths << info.path;
    QCOMPARE(secondPaths, firstPaths);
}

// hidraw lists a node once per top-level collection: a composite tester shows up twice.
void TestHidapiBackend::enumerationMerged()
{
    char tester[] = "/dev/hidraw3";
    char keyboard[] = "/dev/hidraw1";
    wchar_t testerName[] = L"KVL Tester \u00b5";
    wchar_t keyboardName[] = L"Keyboard";

    hid_device_info entries[5] = {
        entry(tester, 0x0894, 0x8000, testerName),     // the tester's first collection
        entry(keyboard, 0x046d, 0xc31c, keyboardName), // a keyboard's first collection
        entry(tester, 0x0894, 0x8000, nullptr),        // its second collection
        entry(nullptr, 0x1234, 0x5678, nullptr),       // no path: skipped
        entry(keyboard, 0x046d, 0xc31c, nullptr),      // its second collection
    };
    for (int i = 0; i < 4; ++i)
        entries[i].next = &entries[i + 1];

    const QList<HidDeviceInfo> list = HidapiBackend::devicesFrom(entries);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].path, QStringLiteral("/dev/hidraw3"));
    QCOMPARE(list[0].vendorId, 0x0894);
    QCOMPARE(list[0].productId, 0x8000);
    QCOMPARE(list[0].productName, QStringLiteral("KVL Tester \u00b5"));
    QCOMPARE(list[1].path, QStringLiteral("/dev/hidraw1"));
    QCOMPARE(list[1].productName, QStringLiteral("Keyboard"));
    QVERIFY(HidapiBackend::devicesFrom(nullptr).isEmpty());
}

void TestHidapiBackend::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<HidOpenError>("expected");

    QTest::newRow("missing node") << m_dir.filePath(QStringLiteral("hidraw99"))
                                  << HidOpenError::Gone;
    // Opens, but is no hidraw device.
    QTest::newRow("plain file") << m_plainFile << HidOpenError::Other;
    QTest::newRow("directory") << m_dir.path() << HidOpenError::Other;
    QTest::newRow("other character device") << TestAccess::nullDevice() << HidOpenError::Other;
}

void TestHidapiBackend::openFailures()
{
    QFETCH(QString, path);
    QFETCH(HidOpenError, expected);

    HidapiBackend backend;
    HidOpenError error = HidOpenError::None;
    QVERIFY(!backend.open(path, &error));
    QCOMPARE(error, expected);
    QVERIFY(!backend.open(path, nullptr)); // no place for the reason: still a clean failure
}

void TestHidapiBackend::placeReport_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("got");
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<HidReadResult>("result");
    QTest::addColumn<QByteArray>("report");

    const QByteArray abc("\x01"
                         "abc",
                         4);
    QTest::newRow("numbered: ID stays in byte 0")
        << abc << 4 << true << 4 << HidReadResult::Ok << abc;
    QTest::newRow("unnumbered: 0 put in front")
        << QByteArray("abc") << 3 << false << 4 << HidReadResult::Ok << QByteArray("\0abc", 4);
    QTest::newRow("short report zero-filled") << abc << 2 << true << 6 << HidReadResult::Ok
                                              << QByteArray("\x01"
                                                            "a\0\0\0\0",
                                                            6);
    QTest::newRow("overlong report cut")
        << QByteArray("abcd") << 4 << false << 3 << HidReadResult::Ok << QByteArray("\0ab", 3);
    QTest::newRow("timeout") << abc << 0 << true << 4 << HidReadResult::Timeout
                             << QByteArray("old");
    QTest::newRow("error") << abc << -1 << false << 4 << HidReadResult::Error << QByteArray("old");
}

void TestHidapiBackend::placeReport()
{
    QFETCH(QByteArray, data);
    QFETCH(int, got);
    QFETCH(bool, usesReportIds);
    QFETCH(int, inputLength);
    QFETCH(HidReadResult, result);
    QFETCH(QByteArray, report);

    QByteArray placed("old");
    QCOMPARE(HidapiConnection::placeReport(reinterpret_cast<const uchar *>(data.constData()), got,
                                           usesReportIds, inputLength, placed),
             result);
    QCOMPARE(placed, report);
}

void TestHidapiBackend::classifyFailure_data()
{
    using Failure = HidapiConnection::Failure;
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("nodeGone");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("a signal") << EINTR << false << Failure::Interrupted;
    QTest::newRow("a signal while the node goes") << EINTR << true << Failure::Interrupted;
    QTest::newRow("no such device") << ENODEV << false << Failure::Gone;
    QTest::newRow("hang-up, no errno") << 0 << false << Failure::Gone;
    QTest::newRow("node removed") << EIO << true << Failure::Gone;
    QTest::newRow("I/O error, node there") << EIO << false << Failure::Passing;
    QTest::newRow("stalled transfer") << EPIPE << false << Failure::Passing;
    QTest::newRow("transfer timed out") << ETIMEDOUT << false << Failure::Passing;
    QTest::newRow("no memory") << ENOMEM << false << Failure::Passing;
}

void TestHidapiBackend::classifyFailure()
{
    QFETCH(int, error);
    QFETCH(bool, nodeGone);
    QFETCH(HidapiConnection::Failure, failure);
    QCOMPARE(HidapiConnection::classifyFailure(error, nodeGone), failure);
}

// Without udev the backend re-scans on a timer; the controller must hear of a change once, and
// never of a re-scan that found the same devices.
void TestHidapiBackend::pollingEmitsOnlyWhenPathsChange()
{
    PollingBackend backend;
    backend.plugged = {device(QStringLiteral("/dev/hidraw1"))};
    QSignalSpy spy(&backend, &HidBackend::changed);
    backend.devices(); // the controller's first listing

    QTest::qWait(150); // several scans of the starting set
    QCOMPARE(spy.count(), 0);

    backend.plugged.append(device(QStringLiteral("/dev/hidraw2")));
    QTRY_COMPARE(spy.count(), 1);

    // Same set in another order, and a name change: not a change of paths.
    backend.plugged = {device(QStringLiteral("/dev/hidraw2")),
                       device(QStringLiteral("/dev/hidraw1"))};
    backend.plugged[0].productName = QStringLiteral("renamed");
    QTest::qWait(150);
    QCOMPARE(spy.count(), 1);

    backend.plugged.removeLast();
    QTRY_COMPARE(spy.count(), 2);

    // Pulled out and plugged in again between two scans, onto the same node: the kernel's
    // device behind it is new, and devices() hands that on.
    backend.instances[QStringLiteral("/dev/hidraw2")] = QStringLiteral("0003:0894:8000.0007");
    QTRY_COMPARE(spy.count(), 3);
    QCOMPARE(backend.devices().constFirst().instance, QStringLiteral("0003:0894:8000.0007"));
}

// A tester that leaves before the event loop first runs is still a change: the rescan compares
// with what the controller was given, not with a snapshot of its own taken later.
void TestHidapiBackend::pollingComparesWithTheLastListing()
{
    PollingBackend backend;
    QSignalSpy spy(&backend, &HidBackend::changed);
    backend.plugged = {device(QStringLiteral("/dev/hidraw0"))};
    QCOMPARE(pathsOf(backend.devices()), QStringList{QStringLiteral("/dev/hidraw0")});
    backend.plugged.clear();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(backend.devices().size(), 0);
    // Arriving before the first rescan, too.
    backend.plugged = {device(QStringLiteral("/dev/hidraw1"))};
    QTRY_COMPARE(spy.count(), 2);
}

// A read or write that found its device gone marks it lost. The controller is told to look again
// and, in that one listing, no longer finds it, so that its holder lets it go. If the device is
// still there after all, the backend looks again by itself and it comes back, to be taken afresh
// with no replug.
void TestHidapiBackend::lostDeviceLetGoThenTakenAgain()
{
    PollingBackend backend(3600 * 1000); // no rescans: only the marking may say anything
    const QString node = QStringLiteral("/dev/hidraw0");
    const QString other = QStringLiteral("/dev/hidraw1");
    const QString instance = QStringLiteral("0003:0894:8000.0001");
    backend.plugged = {device(node), device(other)};
    backend.instances = {{node, instance}, {other, QStringLiteral("0003:046D:C077.0002")}};
    QSignalSpy spy(&backend, &HidBackend::changed);
    HidDeviceController controller(&backend);
    HidDevice *held = nullptr;
    QVERIFY(controller.checkOut(held, 0x0894, 0x8000, node));
    int unplugs = 0;
    controller.setOnDeviceUnplug([&](HidDevice *gone) {
        ++unplugs;
        if (gone == held)
            controller.checkIn(held);
    });

    backend.markLost(node, instance);
    backend.markLost(node, instance); // the read after the write
    QCOMPARE(spy.count(), 1);
    QTRY_COMPARE(unplugs, 1);
    QVERIFY(!held);
    QCOMPARE(controller.count(), 1);

    QTRY_COMPARE(controller.count(), 2);
    QVERIFY(controller.checkOut(held, 0x0894, 0x8000, node));
    QCOMPARE(unplugs, 1);
    controller.checkIn(held);

    // A device marked lost after its node went to another one leaves that one alone.
    backend.instances[node] = QStringLiteral("0003:0894:8000.0003");
    backend.markLost(node, instance);
    QCOMPARE(pathsOf(backend.devices()), (QStringList{node, other}));
}

QTEST_MAIN(TestHidapiBackend)
#include "tst_hidapibackend.moc"
