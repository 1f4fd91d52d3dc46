// The HID device list: discovery order, notifications, check-out and release.
#include "FakeHidBackend.h"
#include "device/JvHidDeviceController.h"

#include <QTest>

class TestHidController : public QObject
{
    Q_OBJECT
private slots:
    void notificationsAndOrder();
    void checkOutHandsOutEachDeviceOnce();
    void releaseInsideItsOwnUnplugNotification();
};

void TestHidController::notificationsAndOrder()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::other(QStringLiteral("b")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("a")), false);
    TJvHidDeviceController controller(&backend);
    QStringList log;
    controller.setOnEnumerate([&](TJvHidDevice *d, int idx) {
        log << QStringLiteral("enum %1 %2").arg(d->Path()).arg(idx);
        return true;
    });
    controller.setOnDeviceUnplug([&](TJvHidDevice *d) { log << "unplug " + d->Path(); });
    // Set last, because assigning this handler reports a change at once. Its call to Enumerate()
    // needs the enumerate handler already in place, or the log would hold only "change".
    controller.setOnDeviceChange([&] {
        log << "change";
        controller.Enumerate();
    });
    // Once at assignment, in the order the devices were found.
    QCOMPARE(log, (QStringList{"change", "enum b 0", "enum a 1"}));

    log.clear();
    // Both changes come before the event loop runs again, so one notification covers them. The
    // list [b, a] loses b and gains 0-new, which moves a to index 0 and puts 0-new at 1.
    backend.plug(FakeHidDevice::other(QStringLiteral("0-new")), false);
    backend.unplug(QStringLiteral("b"));
    QTest::qWait(1);
    QCoreApplication::processEvents();
    // Unplugs first, then one change; a newcomer is appended whatever its name.
    QCOMPARE(log, (QStringList{"unplug b", "change", "enum a 0", "enum 0-new 1"}));

    // A re-scan that finds nothing new says nothing.
    log.clear();
    controller.Rescan();
    QVERIFY(log.isEmpty());
}

void TestHidController::checkOutHandsOutEachDeviceOnce()
{
    FakeHidBackend backend;
    backend.plug(FakeHidDevice::other(QStringLiteral("mouse")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("t1")), false);
    backend.plug(FakeHidDevice::tester(QStringLiteral("t2")), false);
    TJvHidDeviceController controller(&backend);
    TJvHidDevice *first = nullptr;
    // The check-out takes the first listed device with these two ids that nobody holds. The mouse
    // is passed over although it was plugged in first, so t1 is handed out, then t2.
    QVERIFY(controller.CheckOutByID(first, 0x0894, 0x8000));
    QCOMPARE(first->Path(), QStringLiteral("t1"));
    TJvHidDevice *second = first;
    QVERIFY(controller.CheckOutByID(second, 0x0894, 0x8000));
    QCOMPARE(second->Path(), QStringLiteral("t2"));
    // Starts as a valid pointer to show that a failed check-out sets it to null instead of leaving
    // the old device in it.
    TJvHidDevice *none = first;
    QVERIFY(!controller.CheckOutByID(none, 0x0894, 0x8000));
    QVERIFY(!none);
    // Takes the pointer by reference and nulls it. With t2 still held, t1 is the one tester the
    // next check-out can find.
    controller.CheckIn(first);
    QVERIFY(!first);
    QVERIFY(controller.CheckOutByID(first, 0x0894, 0x8000));
    QCOMPARE(first->Path(), QStringLiteral("t1"));
    // Every listed device is reported, held or not.
    QCOMPARE(controller.Enumerate(), 3);
}

void TestHidController::releaseInsideItsOwnUnplugNotification()
{
    FakeHidBackend backend;
    auto tester = FakeHidDevice::tester(QStringLiteral("t"));
    backend.plug(tester, false);
    TJvHidDeviceController controller(&backend);
    TJvHidDevice *held = nullptr;
    QVERIFY(controller.CheckOutByID(held, 0x0894, 0x8000));
    QCOMPARE(held->GetCaps().OutputReportByteLength, quint16(4097));
    // A single open has served both the check-out and the reading of the capabilities.
    QCOMPARE(tester->opens, 1);
    bool unplugged = false;
    controller.setOnDeviceUnplug([&](TJvHidDevice *d) {
        // Compared before CheckIn(), which nulls held. The controller has to keep the device alive
        // until this handler returns, although its holder lets go of it here.
        QCOMPARE(d, held);
        QVERIFY(!d->IsPluggedIn());
        controller.CheckIn(held);
        unplugged = true;
    });
    backend.unplug(QStringLiteral("t"));
    QTRY_VERIFY(unplugged);
    QVERIFY(!held);
    QCOMPARE(controller.Count(), 0);

    // Plugged in again, it is a new device that nobody holds.
    backend.plug(FakeHidDevice::tester(QStringLiteral("t")));
    // The new device enters the list only when events are processed, so the count is awaited and
    // not read at once.
    QTRY_COMPARE(controller.Count(), 1);
    QVERIFY(!controller.Device(0)->IsCheckedOut());
}

QTEST_GUILESS_MAIN(TestHidController)
#include "tst_hidcontroller.moc"
