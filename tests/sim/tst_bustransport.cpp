#include "sim/SimDeviceServer.h"
#include "sim/TesterModel.h"
#include "simbus/SimBusBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// The simulator bus as this system carries it, between the device's end (SimDeviceServer) and
// the utility's (SimBusBackend): a device appears with its hello, answers over the connection,
// and is gone once unplugged; a file that leads to no device is none.
class TestBusTransport : public QObject
{
    Q_OBJECT

private slots:
    void aDeviceAnswersAndGoesWhenUnplugged();
    void aFileThatLeadsToNoDeviceIsNone();
};

namespace {

const SimBus::Hello kHello{0x0894, 0x8000, 64, 64, QStringLiteral("KVL")};

QByteArray request(quint8 code)
{
    QByteArray report(kHello.outputLength, '\0');
    report[0] = 1;
    report[1] = char(code);
    return report;
}

// The device on a thread of its own, since the backend waits for its hello without an event
// loop.
class DeviceThread
{
public:
    bool plugIn(const QString &bus, QString *error)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        bool plugged = false;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_server = std::make_unique<SimDeviceServer>(kHello, &m_model);
                plugged = m_server->plugIn(bus, error);
            },
            Qt::BlockingQueuedConnection);
        return plugged;
    }
    void unplug()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    }
    ~DeviceThread()
    {
        if (m_thread.isRunning())
            unplug();
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    TesterModel m_model{{64, 64, 10}};
    std::unique_ptr<SimDeviceServer> m_server;
};

} // namespace

void TestBusTransport::aDeviceAnswersAndGoesWhenUnplugged()
{
    QTemporaryDir bus;
    QVERIFY(bus.isValid());
    DeviceThread device;
    QString error;
    QVERIFY2(device.plugIn(bus.path(), &error), qPrintable(error));

    SimBusBackend backend(bus.path());
    const QList<HidDeviceInfo> found = backend.devices();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().vendorId, kHello.vendorId);
    QCOMPARE(found.first().productId, kHello.productId);
    QCOMPARE(found.first().productName, kHello.productName);
    // The names beside it (its file while it was made, the lock) are no devices.
    QCOMPARE(backend.devices().size(), 1);

    HidOpenError openError = HidOpenError::Other;
    const std::unique_ptr<HidConnection> connection = backend.open(found.first().path, &openError);
    QVERIFY(connection);
    QCOMPARE(openError, HidOpenError::None);
    QCOMPARE(connection->caps().inputLength, kHello.inputLength);
    QCOMPARE(connection->caps().outputLength, kHello.outputLength);

    // Three requests, each answered as the tester itself answers it, in order.
    TesterModel reference({64, 64, 10});
    for (const quint8 code : {quint8(21), quint8(7), quint8(21)}) {
        QVERIFY(connection->write(request(code)));
        QByteArray reply;
        QCOMPARE(connection->read(reply, 5000), HidReadResult::Ok);
        QCOMPARE(reply, reference.handleOutputReport(request(code)).value(0));
    }
    // Nothing more comes: a read waits its bound and no longer.
    QByteArray reply;
    QCOMPARE(connection->read(reply, 200), HidReadResult::Timeout);

    device.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(backend.devices().isEmpty(), 5000);
    QCOMPARE(connection->read(reply, 5000), HidReadResult::Error);
    QVERIFY(!connection->write(request(21)));
}

void TestBusTransport::aFileThatLeadsToNoDeviceIsNone()
{
    QTemporaryDir bus;
    QVERIFY(bus.isValid());
    // A plain file, one that could name a port nobody listens on, and a folder.
    for (const char *name : {"notes", "stale"}) {
        QFile file(QDir(bus.path()).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name == QByteArrayView("stale") ? "1\n" : "some text\n");
    }
    QVERIFY(QDir(bus.path()).mkdir(QStringLiteral("folder")));
    SimBusBackend backend(bus.path());
    backend.setHelloTimeout(500);
    QVERIFY(backend.devices().isEmpty());
    HidOpenError openError = HidOpenError::None;
    QVERIFY(!backend.open(QDir(bus.path()).filePath(QStringLiteral("stale")), &openError));
    QVERIFY(openError != HidOpenError::None);
}

QTEST_GUILESS_MAIN(TestBusTransport)
#include "tst_bustransport.moc"
