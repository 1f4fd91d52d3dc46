/*
 * Runs a simulated tester in a thread's event loop and counts what reaches it. The constructor
 * returns once run() has tried to plug in, and the model and server live on run()'s stack until
 * the destructor ends the loop. Callers poll the atomic counters meanwhile.
 */
#include "bench/BenchTester.h"

#include "sim/SimDeviceServer.h"

#include <QDeadlineTimer>

BenchTester::BenchTester(const QString &busDirectory, const TesterModel::Settings &settings,
                         std::function<void(TesterModel &)> prepare, int replyDelayMs)
    : m_busDirectory(busDirectory), m_settings(settings), m_prepare(std::move(prepare)),
      m_replyDelayMs(replyDelayMs)
{
    start();
    while (!m_ready.load())
        QThread::usleep(100);
}

BenchTester::~BenchTester()
{
    quit();
    // The callbacks in run() use this object's members, so the thread must end before they are
    // destroyed.
    wait();
}

bool BenchTester::waitHandled(int count) const
{
    const QDeadlineTimer deadline(10000);
    while (m_handled.load() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

void BenchTester::run()
{
    TesterModel model(m_settings);
    if (m_prepare)
        m_prepare(model);
    model.logger = [this](const QString &) { ++m_handled; };
    model.reportObserver = [this](const QByteArray &report) {
        // An empty report has no first byte to read, so 0 stands in.
        switch (report.isEmpty() ? 0 : quint8(report.at(0))) {
        case TesterWire::WriteProduct:
        case TesterWire::WriteLanguage:
        case TesterWire::WriteNormalization:
        case TesterWire::WriteKey:
            ++m_writes;
            break;
        default:
            break;
        }
    };
    SimBus::Hello hello;
    hello.vendorId = 0x0894;
    hello.productId = 0x8000;
    hello.inputLength = m_settings.inputLength;
    hello.outputLength = m_settings.outputLength;
    hello.productName = QStringLiteral("KVL Moisture Tester");
    SimDeviceServer server(hello, &model);
    server.setReplyDelay(m_replyDelayMs);
    QString error;
    if (server.plugIn(m_busDirectory, &error))
        m_socketPath = server.socketPath();
    else
        qWarning("%s", qPrintable(error));
    // Set after a failed plug-in too, or the constructor would spin forever; storing it after
    // m_socketPath makes that string safe to read there.
    m_ready = true;
    exec();
}
