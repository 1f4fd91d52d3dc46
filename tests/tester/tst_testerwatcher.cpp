// The watcher of the session's bus: arrivals by plug-in, not by path; the held
// tester leaving; the retry of a tester held elsewhere; what is said once.
#include "tester/TesterSession.h"
#include "tester/TesterWatcher.h"
#include "tests/support/FakeHidBackend.h"

#include <QTest>

namespace {

QStringList pathsOf(const QList<HidDevice *> &devices)
{
    QStringList paths;
    for (const HidDevice *device : devices)
        paths << device->path();
    return paths;
}

} // namespace

class TestTesterWatcher : public QObject
{
    Q_OBJECT
private slots:
    void replugWhileBusyArrivesAgain();
    void heldTesterLeavingIsReported();
    void heldElsewhereIsRetried();
};

void TestTesterWatcher::replugWhileBusyArrivesAgain()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::other(QStringLiteral("mouse")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("other")), false);
    TesterSession session(&backend);
    TesterWatcher watcher(session);
    int looks = 0;
    watcher.setOnLook([&] { ++looks; });
    QCOMPARE(looks, 1);
    QCOMPARE(pathsOf(watcher.unhandledTesters()), (QStringList{"node", "other"}));
    for (HidDevice *device : watcher.unhandledTesters())
        watcher.markHandled(device);
    QVERIFY(watcher.unhandledTesters().isEmpty());

    // While the owner is busy (no event loop), the tester at "node" is pulled
    // out and another comes onto the same node.
    backend.unplug(QStringLiteral("node"));
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")));
    QTRY_COMPARE(looks, 2);
    QCOMPARE(pathsOf(watcher.unhandledTesters()), QStringList{"node"});
    // A look that finds no change leaves the handled ones handled.
    session.controller().rescan();
    QCOMPARE(pathsOf(watcher.unhandledTesters()), QStringList{"node"});
}

void TestTesterWatcher::heldTesterLeavingIsReported()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")), false);
    backend.plug(FakeHidDevice::other(QStringLiteral("mouse")), false);
    TesterSession session(&backend);
    TesterWatcher watcher(session);
    QStringList departures;
    watcher.setOnHeldDeparture([&](HidDevice *device) {
        departures << device->path();
        session.release();
    });
    watcher.setOnLook([] {});
    QCOMPARE(session.hold(watcher.unhandledTesters().constFirst()), HoldResult::Held);
    const HidDevice *held = session.device();

    // Another device leaving is not the held tester leaving.
    backend.unplug(QStringLiteral("mouse"));
    QTest::qWait(1);
    QVERIFY(departures.isEmpty());
    QVERIFY(session.isHeld());

    // Out and in again onto its node: the held one left, a new one is there.
    backend.unplug(QStringLiteral("node"));
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")));
    QTRY_COMPARE(departures, QStringList{"node"});
    QVERIFY(!session.isHeld());
    const QList<HidDevice *> now = watcher.unhandledTesters();
    QCOMPARE(now.size(), 1);
    QVERIFY(now.constFirst() != held);
    QCOMPARE(session.hold(now.constFirst()), HoldResult::Held);
}

void TestTesterWatcher::heldElsewhereIsRetried()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")), false);
    // Another program on the same bus holds the tester.
    FakeHidBackend otherBackend;
    otherBackend.setLockDirectory(backend.lockDirectory());
    otherBackend.plug(FakeHidDevice::tester(QStringLiteral("node")), false);
    TesterSession other(&otherBackend);
    QCOMPARE(other.hold(), HoldResult::Held);

    TesterSession session(&backend);
    TesterWatcher watcher(session);
    QList<HoldResult> results;
    int noticed = 0;
    watcher.setOnLook([&] {
        for (HidDevice *device : watcher.unhandledTesters()) {
            const HoldResult result = session.hold(device);
            results << result;
            if (result == HoldResult::Held) {
                watcher.markHandled(device);
                continue;
            }
            noticed += watcher.firstNotice(device, result) ? 1 : 0;
            if (TesterWatcher::worthRetry(result))
                watcher.retryIn(10);
        }
    });
    QCOMPARE(results, QList<HoldResult>{HoldResult::InUse});
    QTRY_VERIFY(results.size() >= 3);
    QCOMPARE(noticed, 1); // said once for this plug-in
    QVERIFY(watcher.retryPending());

    other.release();
    QTRY_COMPARE(results.constLast(), HoldResult::Held);
    QVERIFY(session.isHeld());
    QVERIFY(!watcher.retryPending());

    // Plugged in again while held elsewhere: said again, for the new plug-in.
    session.release();
    QCOMPARE(other.hold(), HoldResult::Held);
    backend.unplug(QStringLiteral("node"));
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")));
    QTRY_COMPARE(noticed, 2);
    other.release();
}

QTEST_GUILESS_MAIN(TestTesterWatcher)
#include "tst_testerwatcher.moc"
