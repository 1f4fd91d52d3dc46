// The tester link on its own: no window is built. The fake bus records every
// report the link writes, and a TesterModel answers as a tester would.
#include "hid/HidDeviceController.h"
#include "tester/TesterLink.h"
#include "tests/support/FakeHidBackend.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Requests = QList<QList<int>>;

// A tester on the fake bus, checked out and held by a link.
struct Held
{
    FakeHidBackend backend;
    std::shared_ptr<FakeHidDevice> tester;
    std::unique_ptr<HidDeviceController> controller;
    TesterLink link;
    HidDevice *device = nullptr;

    explicit Held(const TesterModel::Settings &settings = {},
                  const QString &path = QStringLiteral("tester"))
    {
        tester = FakeHidDevice::tester(path, settings);
        backend.plug(tester, false);
        controller = std::make_unique<HidDeviceController>(&backend);
        controller->checkOut(device, TesterLink::VendorId, TesterLink::ProductId);
    }
    ~Held()
    {
        if (HidDevice *d = link.release())
            controller->checkIn(d);
    }
};

} // namespace

class TestTesterLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void listingReadSendAndDeleteOnTheWire();
    void errorsAreReturned();
    void secondHolderIsRefused();
    void exchangesAreLogged();

private:
    QTemporaryDir m_locks;
};

void TestTesterLink::init()
{
    // Each test its own lock folder, so runs side by side never meet.
    qputenv("KVL_LOCK_DIR", m_locks.path().toLocal8Bit());
}

void TestTesterLink::listingReadSendAndDeleteOnTheWire()
{
    Held h({4097, 4097, 5});
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    QVERIFY(h.link.isConnected());

    h.tester->model->productSlots[1] = "P\r\n1\r\nRye $A 3\r\n";
    const TesterLink::Listing listing = h.link.listSlots();
    QCOMPARE(listing.error, TesterLink::Error::None);
    QCOMPARE(h.tester->requests(),
             (Requests{{1, 21, 0}, {1, 18, 0}, {1, 18, 1}, {1, 18, 2}, {1, 18, 3}, {1, 18, 4}}));
    QCOMPARE(listing.slotCount, 5);
    QCOMPARE(listing.entries.size(), 5);
    // Slots 0, 1, 2 and 4 hold the sample products plus the one put into slot 1.
    QCOMPARE(listing.freeSlots, 1);
    QVERIFY(listing.entries.at(3).isFree());
    QCOMPARE(listing.entries.at(1).nameLine, QByteArray("Rye $A 3"));
    QCOMPARE(listing.entries.at(1).name, QStringLiteral("Rye \u0394 3"));
    QVERIFY(listing.entries.at(1).hadEscape);
    QCOMPARE(h.link.freeSlots(), 1);

    h.tester->written.clear();
    const TesterLink::TextReply language = h.link.readText(5, 0);
    QCOMPARE(language.error, TesterLink::Error::None);
    QCOMPARE(h.tester->requests(), (Requests{{1, 5, 0}}));
    QCOMPARE(language.lines(), QString::fromLatin1(h.tester->model->languageFile.chopped(2))
                                   .split(QStringLiteral("\r\n")));

    const TesterLink::Identity identity = h.link.readIdentity();
    QCOMPARE(identity.serialNumber, QStringLiteral("KV-204871"));
    QCOMPARE(identity.model, QStringLiteral("KVL-3"));

    // A product file travels as 2, 0, the text; nothing is read back.
    h.tester->written.clear();
    const QByteArray product("P\r\n1\r\nOats 9\r\n");
    QCOMPARE(h.link.writeFile(2, product), TesterLink::Error::None);
    QCOMPARE(h.tester->written.size(), 1);
    QCOMPARE(h.tester->written.first().left(2 + product.size()),
             QByteArray("\x02\x00", 2) + product);
    QCOMPARE(h.tester->model->productSlots.at(3), product);

    h.tester->written.clear();
    QCOMPARE(h.link.deleteSlot(3), TesterLink::Error::None);
    QCOMPARE(h.tester->requests(), (Requests{{1, 33, 3}}));
    QVERIFY(h.tester->model->productSlots.at(3).isEmpty());
}

void TestTesterLink::errorsAreReturned()
{
    TesterLink idle;
    QCOMPARE(idle.readText(3, 0).error, TesterLink::Error::NoTester);
    QCOMPARE(idle.writeCapacity(2), -1);

    Held h({4097, 16, 3});
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    // 16-byte output reports: a product file takes 14 bytes, any other kind 15.
    QCOMPARE(h.link.writeCapacity(2), 14);
    QCOMPARE(h.link.writeCapacity(5), 15);
    h.tester->written.clear();
    QCOMPARE(h.link.writeFile(2, QByteArray(15, 'x')), TesterLink::Error::TooLarge);
    QVERIFY(h.tester->written.isEmpty());

    // A tester that never answers: the write goes out, the wait is bounded.
    h.tester->responder = [](const QByteArray &) { return QList<QByteArray>(); };
    const TesterLink::TextReply silent = h.link.readText(3, 0);
    QCOMPARE(silent.error, TesterLink::Error::Timeout);
    QCOMPARE(h.tester->written.size(), 1);
    QVERIFY(!TesterLink::failedBeforeWrite(silent.error));

    // Gone mid-way: the read fails and every slot after it is still asked for.
    h.tester->responder = nullptr;
    h.tester->pluggedIn = false;
    const TesterLink::Listing listing = h.link.listSlots();
    QCOMPARE(listing.error, TesterLink::Error::ReadFailed);

    // After stop() nothing more is written.
    h.tester->pluggedIn = true;
    h.tester->written.clear();
    h.link.stop();
    QCOMPARE(h.link.readText(7, 0).error, TesterLink::Error::Stopped);
    QCOMPARE(h.link.deleteSlot(0), TesterLink::Error::Stopped);
    QVERIFY(h.tester->written.isEmpty());

    // Reports too short for a request: not held, nothing written.
    Held tiny({2, 2, 3}, QStringLiteral("tiny"));
    QCOMPARE(tiny.link.hold(tiny.device), HoldResult::ReportsTooShort);
    QVERIFY(!tiny.link.isConnected());
    QCOMPARE(tiny.link.readText(3, 0).error, TesterLink::Error::NoTester);
    QVERIFY(tiny.tester->written.isEmpty());
}

void TestTesterLink::secondHolderIsRefused()
{
    Held first;
    QCOMPARE(first.link.hold(first.device), HoldResult::Held);

    // Another program (here another link on the same device path) must wait.
    Held second;
    QCOMPARE(second.link.hold(second.device), HoldResult::InUse);
    QVERIFY(!second.link.isConnected());
    QVERIFY(second.tester->written.isEmpty());

    HidDevice *released = first.link.release();
    first.controller->checkIn(released);
    QCOMPARE(second.link.hold(second.device), HoldResult::Held);

    // A device that cannot be opened is not held, and its lock is let go.
    Held denied({}, QStringLiteral("denied"));
    denied.tester->openError = HidOpenError::PermissionDenied;
    QCOMPARE(denied.link.hold(denied.device), HoldResult::NoPermission);
    QVERIFY(!denied.link.isConnected());
    denied.tester->openError = HidOpenError::None;
    denied.device->close();
    QCOMPARE(denied.link.hold(denied.device), HoldResult::Held);
}

namespace {
QStringList g_logged;
void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QLatin1String(context.category) == QLatin1String("kvl.hid"))
        g_logged << message;
}
} // namespace

void TestTesterLink::exchangesAreLogged()
{
    Held h;
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    // Off by default: nothing is said until the category is switched on.
    h.link.readText(3, 0);
    QVERIFY(g_logged.isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("kvl.hid.debug=true"));
    h.link.readText(3, 0);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    QCOMPARE(g_logged.size(), 1);
    QVERIFY2(g_logged.first().contains(QStringLiteral("code 3")), qPrintable(g_logged.first()));
    QVERIFY(g_logged.first().contains(QStringLiteral("wrote 4097 bytes, read 4097 bytes")));
}

QTEST_GUILESS_MAIN(TestTesterLink)
#include "tst_testerlink.moc"
