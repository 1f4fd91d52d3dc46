// The HID device list: discovery order, notifications, check-out and release.
#include "hid/HidDeviceController.h"
#include "tests/support/FakeHidBackend.h"

#include <QTest>

// Each test builds its own backend and controller. The backend is declared first, so it is
// destroyed last and outlives the controller that points to it.
class TestHidController : public QObject
{
    Q_OBJECT
private slots:
    void notificationsAndOrder();
    void checkOutHandsOutEachDeviceOnce();
    void releaseInsideItsOwnUnplugNotification();
    void replugOntoTheSamePathIsANewArrival();
};

void TestHidController::notificationsAndOrder()
{
    FakeHidBackend backend;
    // Found in the order b, a, so a list sorted by path would fail the first comparison.
    backend.plug(FakeHidDevice::other(QStringLiteral("b")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("a")), false);
    HidDeviceController controller(&backend);
    QStringList log;
    controller.setOnEnumerate([&](HidDevice *d, int idx) {
        log << QStringLiteral("enum %1 %2").arg(d->path()).arg(idx);
        return true;
    });
    controller.setOnDeviceUnplug([&](HidDevice *d) { log << "unplug " + d->path(); });
    // Set last on purpose: assigning this handler calls it at once, and its enumerate() logs
    // entries only if the enumerate handler is already in place.
    controller.setOnDeviceChange([&] {
        log << "change";
        controller.enumerate();
    });
    // Once at assignment, in the order the devices were found.
    QCOMPARE(log, (QStringList{"change", "enum b 0", "enum a 1"}));

    log.clear();
    // The new path sorts before "a" yet must get index 1, while "a" moves from 1 to 0 because "b"
    // left.
    backend.plug(FakeHidDevice::other(QStringLiteral("0-new")), false);
    backend.unplug(QStringLiteral("b"));
    // Both changes are made before the event loop runs again, so the controller meets them
    // together and reports a single change.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    // Unplugs first, then one change; a newcomer is appended whatever its name.
    QCOMPARE(log, (QStringList{"unplug b", "change", "enum a 0", "enum 0-new 1"}));

    // A re-scan that finds nothing new says nothing.
    log.clear();
    controller.rescan();
    QVERIFY(log.isEmpty());
}

void TestHidController::checkOutHandsOutEachDeviceOnce()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::other(QStringLiteral("mouse")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("t1")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("t2")), false);
    HidDeviceController controller(&backend);
    HidDevice *first = nullptr;
    QVERIFY(controller.checkOut(first, 0x0894, 0x8000));
    QCOMPARE(first->path(), QStringLiteral("t1"));
    // Starts out pointing at the held device, to show that checkOut replaces whatever the pointer
    // held. The mouse doesn't match the IDs and t1 is taken, which leaves t2.
    HidDevice *second = first;
    QVERIFY(controller.checkOut(second, 0x0894, 0x8000));
    QCOMPARE(second->path(), QStringLiteral("t2"));
    // Starts non-null, so the null check below proves that a failed check-out clears the caller's
    // pointer.
    HidDevice *none = first;
    QVERIFY(!controller.checkOut(none, 0x0894, 0x8000));
    QVERIFY(!none);
    // checkIn takes the pointer by reference and nulls it. The device goes back to the list, and
    // as t2 is still held, the next check-out can only give t1.
    controller.checkIn(first);
    QVERIFY(!first);
    QVERIFY(controller.checkOut(first, 0x0894, 0x8000));
    QCOMPARE(first->path(), QStringLiteral("t1"));
    // Every listed device is reported, held or not.
    QCOMPARE(controller.enumerate(), 3);
}

// The holder gives the device back from within the callback that announces its loss, so the
// controller must cope with a check-in while it is still notifying.
void TestHidController::releaseInsideItsOwnUnplugNotification()
{
    FakeHidBackend backend;
    auto tester = FakeHidDevice::tester(QStringLiteral("t"));
    backend.plug(tester, false);
    HidDeviceController controller(&backend);
    HidDevice *held = nullptr;
    QVERIFY(controller.checkOut(held, 0x0894, 0x8000));
    QCOMPARE(held->caps().outputLength, quint16(4097));
    QCOMPARE(tester->opens, 1);
    bool unplugged = false;
    controller.setOnDeviceUnplug([&](HidDevice *d) {
        // Compared before checkIn, which nulls held. A failed check leaves only the lambda, but
        // the flag then stays false and the wait below fails as well.
        QCOMPARE(d, held);
        QVERIFY(!d->isPluggedIn());
        controller.checkIn(held);
        unplugged = true;
    });
    backend.unplug(QStringLiteral("t"));
    // QTRY keeps the event loop running until the flag is set or its timeout passes.
    QTRY_VERIFY(unplugged);
    QVERIFY(!held);
    QCOMPARE(controller.count(), 0);

    // Plugged in again, it is a new device that nobody holds.
    backend.plug(FakeHidDevice::tester(QStringLiteral("t")));
    QTRY_COMPARE(controller.count(), 1);
    QVERIFY(!controller.device(0)->isCheckedOut());
}

void TestHidController::replugOntoTheSamePathIsANewArrival()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")), false);
    backend.plug(FakeHidDevice::other(QStringLiteral("mouse")), false);
    HidDeviceController controller(&backend);
    // The number is kept, not the pointer, because this device object is replaced by the replug.
    const quint64 first = controller.device(0)->arrival();
    QStringList log;
    controller.setOnDeviceUnplug([&](HidDevice *d) { log << "unplug " + d->path(); });
    controller.setOnDeviceChange([&] { log << "change"; });
    // Drops the change logged when the handler was assigned.
    log.clear();
    // Out and in again before the controller looks: the path is the same, the device is not.
    backend.unplug(QStringLiteral("node"));
    backend.plug(FakeHidDevice::tester(QStringLiteral("node")));
    QTest::qWait(1);
    QCoreApplication::processEvents();
    QCOMPARE(log, (QStringList{"unplug node", "change"}));
    QCOMPARE(controller.count(), 2);
    // The replugged device lost its old place: it was at index 0 and now follows the mouse, like
    // any newcomer.
    QCOMPARE(controller.device(1)->path(), QStringLiteral("node"));
    QVERIFY(controller.device(1)->arrival() > first);
    // The mouse stayed: the same arrival.
    QVERIFY(controller.device(0)->arrival() < controller.device(1)->arrival());
}

// The tests wait on events, so they need an application object, though not a graphical one.
QTEST_GUILESS_MAIN(TestHidController)
#include "tst_hidcontroller.moc"
