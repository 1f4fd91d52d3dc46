#include "files/ChildStop.h"
#include "files/StopSignal.h"
#include "tests/support/StopRequests.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>

// A second program of this test listens ("listen" or "raise"), says "listening" on its
// standard output, then "stopped" once per request that reached it, and ends after a quiet
// moment. With "raise" it makes the request itself, in the middle of a sleep.
constexpr int kCannotRequest = 4;

class TestStopSignal : public QObject
{
    Q_OBJECT

private slots:
    void aRequestReachesTheEventLoopAndEndsNothing_data();
    void aRequestReachesTheEventLoopAndEndsNothing();
};

void TestStopSignal::aRequestReachesTheEventLoopAndEndsNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("from outside") << "listen";
    // A program started after those requests is reached too: sending them leaves nothing that
    // the next program inherits.
    QTest::newRow("from outside, to a program started later") << "listen";
    QTest::newRow("from the program itself, while asleep") << "raise";
}

void TestStopSignal::aRequestReachesTheEventLoopAndEndsNothing()
{
    QFETCH(QString, mode);
    QProcess listener;
    ChildStop::prepare(listener);
    listener.start(QCoreApplication::applicationFilePath(), {mode});
    QVERIFY(listener.waitForStarted(10000));
    while (!listener.canReadLine())
        QVERIFY(listener.waitForReadyRead(10000));
    QCOMPARE(listener.readLine().trimmed(), QByteArray("listening"));
    if (mode == QLatin1String("listen")) {
        // Twice: the first request does not end the listening.
        if (!ChildStop::interrupt(listener)) {
            listener.kill();
            listener.waitForFinished(10000);
            QSKIP("This system cannot send a stop request to another program here");
        }
        while (!listener.canReadLine())
            QVERIFY(listener.waitForReadyRead(10000));
        QVERIFY(ChildStop::interrupt(listener));
    }
    QVERIFY(listener.waitForFinished(20000));
    if (listener.exitCode() == kCannotRequest)
        QSKIP("This system cannot make a program's own stop request here");
    // Ended by itself, not by the request.
    QCOMPARE(listener.exitStatus(), QProcess::NormalExit);
    QCOMPARE(listener.exitCode(), 0);
    const QByteArray expected =
        mode == QLatin1String("listen") ? "stopped\nstopped\nend\n" : "slept\nstopped\nend\n";
    QCOMPARE(listener.readAll().replace("\r\n", "\n"), expected);
}

namespace {

int listen(QCoreApplication &app, bool raise)
{
    StopSignal stop;
    if (!stop.isListening())
        return 3;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(raise ? 500 : 1500);
    QObject::connect(&quiet, &QTimer::timeout, &app, &QCoreApplication::quit);
    QObject::connect(&stop, &StopSignal::stopRequested, &app, [&quiet] {
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
        quiet.start();
    });
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    if (raise) {
        if (!StopRequests::stopThisProgram())
            return kCannotRequest;
        // The request waits for the event loop: the sleep it came in is slept to its end.
        QThread::msleep(300);
        std::fputs("slept\n", stdout);
        std::fflush(stdout);
    }
    QTimer::singleShot(15000, &app, [] { QCoreApplication::exit(5); });
    const int code = QCoreApplication::exec();
    std::fputs("end\n", stdout);
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("listen"))
        return listen(app, false);
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("raise"))
        return listen(app, true);
    TestStopSignal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stopsignal.moc"
