// kvl-bench: how much time the utility adds to the exchanges with a tester, and
// what it costs to start and to sit idle. Every figure is a ratio measured side
// by side in one run: the utility's real code on the simulator bus against a
// baseline doing the same work with nothing around it.
//
//   kvl-bench [--repetitions N] [--idle-seconds S] [--plug-cycles N]
//             [--only connect|read|send|start|idle|fleet|history]
//
// Run it with QT_QPA_PLATFORM=offscreen, or under xvfb-run for a real display.
#include "bench/BenchTester.h"
#include "bench/Fleet.h"
#include "bench/RawClient.h"
#include "bench/Row.h"
#include "files/ProgramStart.h"
#include "sim/TesterWire.h"

#include "simbus/SimBusBackend.h"
#include "tester/TesterSession.h"
#include "ui/DevicePanel.h"
#include "ui/Main.h"
#include "ui/PcFilesPanel.h"
#include "ui/StoredFilesPanel.h"
#include "ui/TMemo.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Every box is answered with OK and every dialog is cancelled.
class AnswerOk : public UserPrompts
{
public:
    bool messageBox(Kind, const QString &, Buttons) override { return true; }
    bool runOpenDialog(FileDialog &) override { return false; }
    bool runSaveDialog(FileDialog &) override { return false; }
    void showError(const QString &) override {}
};

// The utility's real window on its own bus, beside a simulated tester.
struct BenchWindow
{
    explicit BenchWindow(const TesterModel::Settings &settings,
                         std::function<void(TesterModel &)> prepare = {})
        : tester(bus.path(), settings, std::move(prepare))
    {
    }

    QTemporaryDir bus;
    BenchTester tester;
    SimBusBackend backend{bus.path()};
    AnswerOk prompts;
    TMainForm form{&backend, &prompts, {}};
};

void printTable(const QList<Row> &rows)
{
    std::printf("| measurement | utility | baseline | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    const auto figure = [](double value, const Row &row) {
        const QString number = QString::number(value, 'f', row.decimals);
        return row.unit.isEmpty() ? number : number + QLatin1Char(' ') + row.unit;
    };
    for (const Row &row : rows) {
        // A ratio against nothing means nothing.
        const QString ratio = row.baseline > 0 ? QString::number(row.utility / row.baseline, 'f', 2)
                                               : QStringLiteral("-");
        std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(row.what),
                    qPrintable(figure(row.utility, row)), qPrintable(figure(row.baseline, row)),
                    qPrintable(ratio), qPrintable(row.target));
    }
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A language file of about `size` bytes, lines of 60 characters.
QByteArray languageFile(int size)
{
    QByteArray file("L\r\nBench Language\r\n");
    int line = 0;
    while (file.size() + 62 <= size)
        file += QByteArray::number(line++).rightJustified(6, '0') + QByteArray(54, 'x') + "\r\n";
    return file;
}

HidDevice *testerIn(TMainForm &form)
{
    HidDeviceController *controller = &form.session().controller();
    for (int i = 0; i < controller->count(); ++i) {
        if (controller->device(i)->vendorId() == TesterLink::VendorId)
            return controller->device(i);
    }
    return nullptr;
}

// Connect to ready: the hold, the listing of every slot and the key read,
// against as many raw round trips (and one connect) with the same report sizes.
Row connectRow(int reportLength, int repetitions)
{
    BenchWindow w({quint16(reportLength), quint16(reportLength), 127});
    TMainForm &form = w.form;
    BenchTester &tester = w.tester;
    std::vector<double> utility, raw;
    RawClient client;
    const int exchanges = 1 + 127 + 1;
    for (int r = 0; r < repetitions; ++r) {
        form.devicePanel().JvHidDeviceControllerDeviceUnplug(form.session().device());
        QCoreApplication::processEvents();
        HidDevice *device = testerIn(form);
        QElapsedTimer timer;
        timer.start();
        form.devicePanel().JvHidDeviceControllerEnumerate(device, 0);
        utility.push_back(msSince(timer));
        if (!form.session().isHeld() || form.session().slotCount() != 127)
            qFatal("the utility did not connect");

        timer.start();
        client.connectTo(tester.socketPath());
        for (int i = 0; i < exchanges; ++i) {
            const quint8 code = i == 0 ? 21 : (i == exchanges - 1 ? 7 : 18);
            client.exchange(TesterWire::request(reportLength, code, i - 1), true);
        }
        raw.push_back(msSince(timer));
        client.close();
    }
    return {QStringLiteral("connect, 127 slots, %1-byte reports").arg(reportLength),
            median(utility), median(raw), QStringLiteral("ms"), QStringLiteral("ratio <= 1.05")};
}

// Reading a stored file until the viewer has painted it, against one raw round trip.
Row readRow(int fileSize, int repetitions)
{
    const int reportLength = fileSize > 8000 ? 65535 : 4097;
    BenchWindow w({quint16(reportLength), quint16(reportLength), 10},
                  [fileSize](TesterModel &m) { m.languageFile = languageFile(fileSize); });
    TMainForm &form = w.form;
    BenchTester &tester = w.tester;
    form.show();
    auto *language = form.findChild<QRadioButton *>(QStringLiteral("LanguageRadioButton"));
    language->setChecked(true);
    QCoreApplication::processEvents();
    std::vector<double> utility, raw;
    RawClient client;
    client.connectTo(tester.socketPath());
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        form.storedFiles().ReadButtonClick(nullptr);
        // The next frame: every region the read left dirty is painted and flushed.
        QCoreApplication::processEvents();
        utility.push_back(msSince(timer));

        timer.start();
        client.exchange(TesterWire::request(reportLength, 5, 0), true);
        raw.push_back(msSince(timer));
    }
    const int lines = form.findChild<TMemo *>(QStringLiteral("DataViewer"))->LineCount();
    if (lines < fileSize / 70)
        qFatal("the viewer holds %d lines only", lines);
    return {QStringLiteral("read a %1 KB file, viewer painted").arg(fileSize / 1000),
            median(utility), median(raw), QStringLiteral("ms"),
            QStringLiteral("utility - baseline <= 16 ms")};
}

// Sending the largest file a 4097-byte report takes (4094 bytes) until the tester has it.
Row sendRow(int repetitions)
{
    BenchWindow w({4097, 4097, 10});
    TMainForm &form = w.form;
    BenchTester &tester = w.tester;
    form.show();
    const QByteArray file = languageFile(4094).leftJustified(4092, 'y') + "\r\n";
    form.findChild<TMemo *>(QStringLiteral("DataViewer"))->SetText(QString::fromLatin1(file));
    QCoreApplication::processEvents();
    std::vector<double> utility, raw;
    RawClient client;
    client.connectTo(tester.socketPath());
    QByteArray report(4097, '\0');
    report[0] = 5;
    report.replace(1, file.size(), file);
    for (int r = 0; r < repetitions; ++r) {
        int before = tester.handled();
        QElapsedTimer timer;
        timer.start();
        form.pcFiles().SendFileButtonClick(nullptr);
        // A refused file never reaches the tester: the wait would be measured instead.
        if (!tester.waitHandled(before + 1))
            qFatal("the utility did not send the file");
        utility.push_back(msSince(timer));

        before = tester.handled();
        timer.start();
        client.exchange(report, false);
        tester.waitHandled(before + 1);
        raw.push_back(msSince(timer));
    }
    return {QStringLiteral("send a 4094-byte file"), median(utility), median(raw),
            QStringLiteral("ms"), QStringLiteral("(none)")};
}

// Runs a probe to its end: the time from starting it to its first frame, in ms,
// and the peak memory it reports, in KiB.
bool runProbe(const QString &program, double *ms, long *peakKiB)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    probe.start(program, {});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return false;
    // "first-frame-ns: N" and "VmHWM: N kB", a line each.
    qint64 frameNs = -1;
    *peakKiB = -1;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "first-frame-ns:")
            frameNs = words[1].toLongLong();
        else if (words.size() >= 2 && words[0] == "VmHWM:")
            *peakKiB = words[1].toLong();
    }
    *ms = double(frameNs - (start.tv_sec * 1000000000LL + start.tv_nsec)) / 1e6;
    return frameNs > 0 && *peakKiB > 0;
}

QList<Row> startupRows(int repetitions)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir bus; // an empty bus: no tester at start
    qputenv("KVL_HID_BUS", bus.path().toLocal8Bit());
    // Run in turn, so that all three see the machine alike.
    const QStringList probes = {QStringLiteral("utility"), QStringLiteral("bare"),
                                QStringLiteral("form")};
    std::vector<double> ms[3], kib[3];
    for (int r = 0; r < repetitions; ++r) {
        for (int p = 0; p < 3; ++p) {
            double elapsed = 0;
            long peak = 0;
            if (!runProbe(dir + QStringLiteral("/kvl-startup-probe-") + probes[p], &elapsed, &peak))
                qFatal("the %s start-up probe failed", qPrintable(probes[p]));
            ms[p].push_back(elapsed);
            kib[p].push_back(double(peak) / 1024);
        }
    }
    qunsetenv("KVL_HID_BUS");
    return {{QStringLiteral("start to first frame"), median(ms[0]), median(ms[1]),
             QStringLiteral("ms"), QStringLiteral("ratio <= 1.10")},
            {QStringLiteral("peak RSS"), median(kib[0]), median(kib[1]), QStringLiteral("MiB"),
             QStringLiteral("ratio <= 1.10")},
            {QStringLiteral("start to first frame, against its forms alone"), median(ms[0]),
             median(ms[2]), QStringLiteral("ms"), QStringLiteral("(what the code adds)")},
            {QStringLiteral("peak RSS, against its forms alone"), median(kib[0]), median(kib[2]),
             QStringLiteral("MiB"), QStringLiteral("(what the code adds)")}};
}

// Runs the event loop, left alone, for `ms`.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Wake-ups of the GUI thread in `seconds` of an event loop left alone.
double wakeupsPerSecond(int seconds)
{
    int wakeups = 0;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         [&wakeups] { ++wakeups; });
    QElapsedTimer timer;
    timer.start();
    runEventsFor(seconds * 1000);
    QObject::disconnect(counting);
    return wakeups / (double(timer.elapsed()) / 1000);
}

// Wake-ups of the GUI thread while a tester is held and nobody does anything,
// against an event loop that runs just the window's two timers (every 250 ms,
// every 50 s): what those timers cost the event loop is not the utility's.
Row idleRow(int seconds)
{
    double baseline = 0;
    {
        QTimer sendButton, ping;
        sendButton.start(250);
        ping.start(50000);
        baseline = wakeupsPerSecond(seconds);
    }
    BenchWindow w({4097, 4097, 10});
    TMainForm &form = w.form;
    form.show();
    // Settled first: the first tick of the send-button timer enables the button,
    // and that repaint is work done once, not idling.
    runEventsFor(1000);
    return {QStringLiteral("idle wake-ups, tester held"), wakeupsPerSecond(seconds), baseline,
            QStringLiteral("/s"), QStringLiteral("only the two timers")};
}

} // namespace

int main(int argc, char *argv[])
{
    ProgramStart::prepare();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Measures the utility against baselines."));
    parser.addHelpOption();
    parser.addOptions({{QStringLiteral("repetitions"),
                        QStringLiteral("Repetitions of each measurement (default 15)."),
                        QStringLiteral("N"), QStringLiteral("15")},
                       {QStringLiteral("idle-seconds"),
                        QStringLiteral("How long to count idle wake-ups (default 10)."),
                        QStringLiteral("S"), QStringLiteral("10")},
                       {QStringLiteral("plug-cycles"),
                        QStringLiteral("Plug-ins of a tester that kvlctl watch meets (default "
                                       "1000, at least 10)."),
                        QStringLiteral("N"), QStringLiteral("1000")},
                       {QStringLiteral("only"),
                        QStringLiteral("Only the measurements whose group is G: connect, read, "
                                       "send, start, idle, fleet or history; several with "
                                       "commas between."),
                        QStringLiteral("G")}});
    parser.process(app);
    const int repetitions = std::max(1, parser.value(QStringLiteral("repetitions")).toInt());
    const int idleSeconds = std::max(1, parser.value(QStringLiteral("idle-seconds")).toInt());
    const int plugCycles = std::max(10, parser.value(QStringLiteral("plug-cycles")).toInt());

    const QStringList only =
        parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&only](const char *group) {
        return only.isEmpty() || only.contains(QLatin1String(group));
    };
    QList<Row> rows;
    if (wanted("connect"))
        rows << connectRow(65, repetitions) << connectRow(4097, repetitions);
    if (wanted("read"))
        rows << readRow(4000, repetitions) << readRow(64000, repetitions);
    if (wanted("send"))
        rows << sendRow(repetitions);
    if (wanted("start"))
        rows << startupRows(repetitions);
    if (wanted("idle"))
        rows << idleRow(idleSeconds);
    if (wanted("fleet"))
        rows << fleetRows(repetitions, plugCycles);
    if (wanted("history"))
        rows << historyRows(repetitions);
    std::printf("kvl-bench: %d repetitions, medians, platform %s\n\n", repetitions,
                qPrintable(QGuiApplication::platformName()));
    printTable(rows);
    return 0;
}
