#include "bench/Fleet.h"

#include "bench/BenchTester.h"
#include "bench/ProcessProbe.h"
#include "files/ChildStop.h"
#include "fleet/Manifest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int kFleetSize = 32;
const TesterModel::Settings kSettings{4097, 4097, 10};
// The serial number the simulated tester keeps unless told otherwise.
const QString kDefaultSerial = QStringLiteral("KV-204871");

// A tester keeps its serial number in line 1 of its key file.
std::function<void(TesterModel &)> withSerial(const QString &serial)
{
    return [serial](TesterModel &model) {
        model.keyFile = "K\r\n" + serial.toLatin1() + "\r\nKVL-3\r\n";
    };
}

// What a backup of a simulated tester holds besides its manifest: every stored file but the key
// file, which only --engineering backs up.
int filesPerBackup()
{
    const TesterModel model(kSettings);
    int files = 0;
    for (const QByteArray *file : {&model.calibrationFile, &model.diagnosticFile,
                                   &model.languageFile, &model.normalizationFile})
        files += file->isEmpty() ? 0 : 1;
    for (const QByteArray &product : model.productSlots)
        files += product.isEmpty() ? 0 : 1;
    return files;
}

QProcessEnvironment onBus(const QString &bus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus);
    return environment;
}

struct Run
{
    int code = -1;
    double ms = 0;
    QByteArray output; // standard output and error
};

// Starts kvlctl on `bus`, its output and errors in one channel, nothing to read.
void startKvlctl(QProcess &process, const QString &bus, const QStringList &arguments)
{
    process.setProcessEnvironment(onBus(bus));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KVLCTL_PATH), arguments);
}

// kvlctl on `bus`, timed from its start to its end.
Run kvlctl(const QString &bus, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    startKvlctl(process, bus, arguments);
    const bool finished = process.waitForFinished(300000);
    Run run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.output = process.readAll();
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        qFatal("kvlctl %s did not finish: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               run.output.constData());
    run.code = process.exitCode();
    return run;
}

void expectCode(const Run &run, int code, const char *what)
{
    if (run.code != code)
        qFatal("kvlctl %s exited %d, not %d:\n%s", what, run.code, code, run.output.constData());
}

// Stops the benchmark unless `folder` is one whole backup of the tester `serial`: its manifest
// names that tester, every file it lists is there with its hash, and nothing else is.
void checkBackup(const QString &folder, const QString &serial)
{
    static const int expected = filesPerBackup();
    const Outcome<Manifest::Checked> checked = Manifest::loadChecked(folder);
    if (!checked)
        qFatal("%s", qPrintable(checked.failure().describe()));
    const Manifest *manifest = &checked->manifest;
    const qsizetype inFolder =
        QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .size();
    if (manifest->serialNumber != serial || manifest->files.size() != expected ||
        inFolder != expected + 1)
        qFatal("%s: a backup of %s with %lld files listed and %lld in the folder, not %d",
               qPrintable(folder), qPrintable(manifest->serialNumber),
               static_cast<long long>(manifest->files.size()), static_cast<long long>(inFolder),
               expected);
}

QStringList subfolders(const QString &path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Stops the benchmark unless `dir` holds, as watch lays them out in DIR/<serial>/<time>/,
// `each` whole backups of every tester in `serials`, and no other folder.
void checkWatchBackups(const QString &dir, const QStringList &serials, int each)
{
    QStringList expected = serials;
    expected.sort();
    if (subfolders(dir) != expected)
        qFatal("%s holds %s", qPrintable(dir), qPrintable(subfolders(dir).join(QLatin1Char(' '))));
    for (const QString &serial : serials) {
        const QString serialDir = dir + QLatin1Char('/') + serial;
        const QStringList backups = subfolders(serialDir);
        if (backups.size() != each)
            qFatal("%s holds %lld backups, not %d", qPrintable(serialDir),
                   static_cast<long long>(backups.size()), each);
        for (const QString &backup : backups)
            checkBackup(serialDir + QLatin1Char('/') + backup, serial);
    }
}

// watch --once on `bus`, backing up into `dir`; stops the benchmark unless it exits 0 (3, "no
// tester", on an empty bus) and `dir` then holds one whole backup of each tester in `serials`
// and nothing else.
double timeWatchOnce(const QString &bus, const QString &dir, const QStringList &serials)
{
    const Run run = kvlctl(bus, {QStringLiteral("watch"), QStringLiteral("--backup-to"), dir,
                                 QStringLiteral("--once")});
    expectCode(run, serials.isEmpty() ? 3 : 0, "watch --once");
    checkWatchBackups(dir, serials, 1);
    return run.ms;
}

// The whole fleet backed up by one watch --once, against 32 times one tester backed up alone the
// same way. Then both less kvlctl's own start, timed on an empty bus: what the testers cost.
QList<Row> fleetBackupRows(int repetitions)
{
    QTemporaryDir emptyBus, loneBus, fleetBus, out;
    const QString loneSerial = QStringLiteral("KV-LONE");
    const BenchTester lone(loneBus.path(), kSettings, withSerial(loneSerial));
    std::vector<std::unique_ptr<BenchTester>> fleet;
    QStringList serials;
    for (int i = 1; i <= kFleetSize; ++i) {
        serials << QStringLiteral("KV-%1").arg(i, 4, 10, QLatin1Char('0'));
        fleet.push_back(
            std::make_unique<BenchTester>(fleetBus.path(), kSettings, withSerial(serials.last())));
    }
    if (lone.socketPath().isEmpty() || std::any_of(fleet.begin(), fleet.end(), [](const auto &t) {
            return t->socketPath().isEmpty();
        }))
        qFatal("a tester was not plugged in");
    std::vector<double> startMs, loneMs, fleetMs;
    for (int r = 0; r < repetitions; ++r) {
        // In turn, so that all three see the machine alike.
        const QString run = QString::number(r);
        startMs.push_back(
            timeWatchOnce(emptyBus.path(), out.filePath(QStringLiteral("none-") + run), {}));
        loneMs.push_back(timeWatchOnce(loneBus.path(), out.filePath(QStringLiteral("lone-") + run),
                                       {loneSerial}));
        fleetMs.push_back(
            timeWatchOnce(fleetBus.path(), out.filePath(QStringLiteral("fleet-") + run), serials));
    }
    const double start = median(startMs);
    const double one = median(loneMs);
    const double all = median(fleetMs);
    return {{QStringLiteral("watch --once, %1 testers at once, all backed up").arg(kFleetSize), all,
             kFleetSize * one, QStringLiteral("ms"), QStringLiteral("ratio <= 1.20")},
            {QStringLiteral("the same, kvlctl's start left out"), all - start,
             kFleetSize * (one - start), QStringLiteral("ms"),
             QStringLiteral("(what the testers cost)")}};
}

struct MeasuredRun
{
    int code = -1;
    double ms = 0;
    double peakKiB = 0; // the peak memory, the last look before its end
    QByteArray output;
};

// kvlctl on `bus`, timed, with its peak memory looked at every millisecond until it ends. The
// kernel's own count at the end (wait4) would not do: it holds what the parent had mapped
// before the exec too.
MeasuredRun kvlctlMeasured(const QString &bus, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    startKvlctl(process, bus, arguments);
    if (!process.waitForStarted())
        qFatal("kvlctl did not start");
    MeasuredRun run;
    const QDeadlineTimer deadline(300000);
    while (!process.waitForFinished(1)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            break;
        ProcessFigures figures;
        if (!ProcessProbe::figuresOf(process.processId(), &figures))
            continue; // ending
        run.peakKiB = std::max(run.peakKiB, figures.peakKiB);
    }
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.output = process.readAll();
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        qFatal("kvlctl %s did not finish: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               run.output.constData());
    run.code = process.exitCode();
    return run;
}

// The fleet plugged in at once, each tester answering every report `replyDelayMs` late as on
// USB, so that waiting dominates: one watch --once backs up and checks all of them, against one
// such tester alone. Handled one after another, the fleet would take kFleetSize times as long.
QList<Row> delayedFleetRows(int repetitions, int replyDelayMs, const QString &target,
                            bool withMemory)
{
    QTemporaryDir loneBus, fleetBus, out;
    const QString loneSerial = QStringLiteral("KV-LONE");
    const BenchTester lone(loneBus.path(), kSettings, withSerial(loneSerial), replyDelayMs);
    std::vector<std::unique_ptr<BenchTester>> fleet;
    QStringList serials;
    for (int i = 1; i <= kFleetSize; ++i) {
        serials << QStringLiteral("KV-%1").arg(i, 4, 10, QLatin1Char('0'));
        fleet.push_back(std::make_unique<BenchTester>(fleetBus.path(), kSettings,
                                                      withSerial(serials.last()), replyDelayMs));
    }
    if (lone.socketPath().isEmpty() || std::any_of(fleet.begin(), fleet.end(), [](const auto &t) {
            return t->socketPath().isEmpty();
        }))
        qFatal("a tester was not plugged in");
    std::vector<double> loneMs, fleetMs, lonePeak, fleetPeak;
    const auto watchOnce = [](const QString &bus, const QString &dir, const QStringList &backedUp,
                              std::vector<double> &ms, std::vector<double> &peak) {
        const MeasuredRun run =
            kvlctlMeasured(bus, {QStringLiteral("watch"), QStringLiteral("--backup-to"), dir,
                                 QStringLiteral("--once")});
        if (run.code != 0)
            qFatal("kvlctl watch --once exited %d:\n%s", run.code, run.output.constData());
        checkWatchBackups(dir, backedUp, 1);
        ms.push_back(run.ms);
        peak.push_back(run.peakKiB / 1024);
    };
    for (int r = 0; r < repetitions; ++r) {
        const QString run = QString::number(r);
        watchOnce(loneBus.path(), out.filePath(QStringLiteral("lone-") + run), {loneSerial}, loneMs,
                  lonePeak);
        watchOnce(fleetBus.path(), out.filePath(QStringLiteral("fleet-") + run), serials, fleetMs,
                  fleetPeak);
    }
    const QString what = QStringLiteral("watch --once, %1 testers at once answering %2 ms late, "
                                        "all backed up, against one alone")
                             .arg(kFleetSize)
                             .arg(replyDelayMs);
    QList<Row> rows{{what, median(fleetMs), median(loneMs), QStringLiteral("ms"), target}};
    if (withMemory)
        rows.append({QStringLiteral("the same, kvlctl's peak RSS"), median(fleetPeak),
                     median(lonePeak), QStringLiteral("MiB"), QStringLiteral("(reported)")});
    return rows;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// sync to a reference the tester already matches: the writes the tester counts, and the time
// against diff, which reads and compares the same and never writes.
QList<Row> syncRows(int repetitions)
{
    QTemporaryDir bus, dirs;
    const BenchTester tester(bus.path(), kSettings);
    const QString reference = dirs.filePath(QStringLiteral("reference"));
    expectCode(kvlctl(bus.path(), {QStringLiteral("backup"), reference}), 0, "backup");
    std::vector<double> syncMs, diffMs;
    int writes = 0;
    for (int r = 0; r < repetitions; ++r) {
        const int before = tester.writes();
        const Run sync =
            kvlctl(bus.path(), {QStringLiteral("sync"), reference, QStringLiteral("--yes")});
        expectCode(sync, 0, "sync");
        writes += tester.writes() - before;
        syncMs.push_back(sync.ms);
        const Run diff = kvlctl(bus.path(), {QStringLiteral("diff"), reference});
        expectCode(diff, 0, "diff");
        diffMs.push_back(diff.ms);
    }
    // The count can see a write: a reference whose language file differs takes exactly one.
    const QString changed = dirs.filePath(QStringLiteral("changed"));
    if (!QDir().mkpath(changed) ||
        !writeFile(changed + QStringLiteral("/language.txt"), "L\r\nBench Language\r\n"))
        qFatal("cannot write %s", qPrintable(changed));
    const int before = tester.writes();
    expectCode(kvlctl(bus.path(), {QStringLiteral("sync"), changed, QStringLiteral("--yes")}), 0,
               "sync, one file differing");
    if (tester.writes() - before != 1)
        qFatal("the tester counted %d writes for one file sent", tester.writes() - before);
    return {{QStringLiteral("sync, tester already matches: writes in %1 runs").arg(repetitions),
             double(writes), 0, QStringLiteral("writes"), QStringLiteral("0 writes"), 0},
            {QStringLiteral("sync, tester already matches, against diff"), median(syncMs),
             median(diffMs), QStringLiteral("ms"), QStringLiteral("(none)")}};
}

ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures figures;
    if (!ProcessProbe::figuresOf(pid, &figures))
        qFatal("cannot read the figures of process %lld", pid);
    return figures;
}

// kvlctl watch --json running on a bus, its events read as they come.
class WatchProcess
{
public:
    WatchProcess(const QString &bus, const QString &backupTo)
    {
        m_process.setProcessEnvironment(onBus(bus));
        m_process.setStandardInputFile(QProcess::nullDevice());
        ChildStop::prepare(m_process);
        m_process.start(QStringLiteral(KVLCTL_PATH),
                        {QStringLiteral("watch"), QStringLiteral("--backup-to"), backupTo,
                         QStringLiteral("--json")});
        if (!m_process.waitForStarted())
            qFatal("kvlctl watch did not start");
    }
    ~WatchProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // Waits for watch to release the tester whose socket is `socketPath`, and stops the
    // benchmark unless every step went well.
    void waitReleased(const QString &socketPath)
    {
        const QString name = QFileInfo(socketPath).fileName();
        const QDeadlineTimer deadline(30000);
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                const QJsonObject event = QJsonDocument::fromJson(line).object();
                if (event.value(QStringLiteral("result")).toString() != QLatin1String("ok"))
                    qFatal("watch said: %s", line.constData());
                if (event.value(QStringLiteral("step")).toString() == QLatin1String("release") &&
                    QFileInfo(event.value(QStringLiteral("device")).toString()).fileName() == name)
                    return;
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                qFatal("watch did not release %s: %s", qPrintable(socketPath),
                       m_process.readAllStandardError().constData());
            m_process.waitForReadyRead(100);
        }
    }

    // Ctrl+C, as a person at the bench would end it; the exit code.
    int interrupt()
    {
        if (!ChildStop::interrupt(m_process))
            qFatal("watch could not be sent Ctrl+C");
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
            qFatal("watch did not end on SIGINT");
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

// One watch process across `cycles` plug-ins of a tester, each backed up, released and
// unplugged: its memory and open descriptors after them all against after the first ten, and
// its memory against half-way, when what it sets up once is long done.
QList<Row> plugCycleRows(int cycles)
{
    QTemporaryDir bus, out;
    WatchProcess watch(bus.path(), out.path());
    const int early = std::min(10, cycles);
    const int halfway = std::max(early, cycles / 2);
    ProcessFigures afterEarly, afterHalf, afterAll;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        {
            const BenchTester tester(bus.path(), kSettings);
            if (tester.socketPath().isEmpty())
                qFatal("the tester was not plugged in");
            watch.waitReleased(tester.socketPath());
        } // unplugged
        if (cycle == early || cycle == halfway || cycle == cycles) {
            // Long enough for watch to notice that the tester went and close what it had open.
            QThread::msleep(300);
            const ProcessFigures now = figuresOf(watch.pid());
            if (cycle == early)
                afterEarly = now;
            if (cycle == halfway)
                afterHalf = now;
            if (cycle == cycles)
                afterAll = now;
        }
    }
    const int code = watch.interrupt();
    if (code != 0)
        qFatal("watch exited %d on SIGINT", code);
    checkWatchBackups(out.path(), {kDefaultSerial}, cycles);
    const QString after = QStringLiteral("after %1 plug-ins, against after ").arg(cycles);
    return {{QStringLiteral("watch, peak RSS ") + after + QString::number(early),
             afterAll.peakKiB / 1024, afterEarly.peakKiB / 1024, QStringLiteral("MiB"),
             QStringLiteral("ratio <= 1.05")},
            {QStringLiteral("watch, RSS ") + after + QString::number(halfway),
             afterAll.rssKiB / 1024, afterHalf.rssKiB / 1024, QStringLiteral("MiB"),
             QStringLiteral("no growth")},
            {QStringLiteral("watch, open descriptors ") + after + QString::number(early),
             double(afterAll.descriptors), double(afterEarly.descriptors), QString(),
             QStringLiteral("no growth"), 0}};
}

// One backup --history of a tester against a plain backup of it, in turn: into a fresh history
// each time (its first record) and into one that has it already (a sighting alone).
QList<Row> historyBackupRows(int repetitions)
{
    QTemporaryDir bus, out;
    const BenchTester tester(bus.path(), kSettings);
    if (tester.socketPath().isEmpty())
        qFatal("a tester was not plugged in");
    const QString kept = out.filePath(QStringLiteral("kept"));
    expectCode(kvlctl(bus.path(), {QStringLiteral("backup"), QStringLiteral("--history"), kept}), 0,
               "backup --history");
    std::vector<double> plainMs, freshMs, keptMs;
    for (int r = 0; r < repetitions; ++r) {
        const QString run = QString::number(r);
        const Run plain = kvlctl(
            bus.path(), {QStringLiteral("backup"), out.filePath(QStringLiteral("plain-") + run)});
        expectCode(plain, 0, "backup");
        plainMs.push_back(plain.ms);
        const Run fresh = kvlctl(bus.path(), {QStringLiteral("backup"), QStringLiteral("--history"),
                                              out.filePath(QStringLiteral("fresh-") + run)});
        expectCode(fresh, 0, "backup --history");
        freshMs.push_back(fresh.ms);
        const Run again =
            kvlctl(bus.path(), {QStringLiteral("backup"), QStringLiteral("--history"), kept});
        expectCode(again, 0, "backup --history");
        keptMs.push_back(again.ms);
    }
    const double plain = median(plainMs);
    return {{QStringLiteral("backup --history, a new history (first record)"), median(freshMs),
             plain, QStringLiteral("ms"), QStringLiteral("ratio <= 1.50")},
            {QStringLiteral("backup --history, an unchanged tester (sighting)"), median(keptMs),
             plain, QStringLiteral("ms"), QStringLiteral("ratio <= 1.50")}};
}

// A history of `testers` testers with `records` records each, spread over 10 stations, written
// with git's own import: each tester's folder holds the files a backup of the simulated tester
// holds, and its manifest names it; and a month of daily sightings of each.
bool makeHistory(const QString &repo, int testers, int records)
{
    QProcess init;
    init.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), repo});
    if (!init.waitForFinished(30000) || init.exitCode() != 0)
        return false;
    const QList<QByteArray> products{"P\r\n55\r\nRye 4\r\n9.5\r\n", "P\r\n56\r\nOats 2\r\n9.5\r\n",
                                     "P\r\n57\r\nWheat 14\r\n9.5\r\n"};
    QByteArray stream;
    for (int p = 0; p < products.size(); ++p)
        stream += "blob\nmark :" + QByteArray::number(p + 1) + "\ndata " +
                  QByteArray::number(products.at(p).size()) + '\n' + products.at(p) + '\n';
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(records) * testers * 60;
    qint64 time = start;
    for (int r = 0; r < records; ++r) {
        for (int t = 0; t < testers; ++t) {
            const QByteArray serial = "KV-" + QByteArray::number(t).rightJustified(5, '0');
            const QByteArray station = "station-" + QByteArray::number((t + r) % 10);
            // Each record holds one more or one fewer product: a real change.
            const int held = 1 + (r + t) % products.size();
            QJsonArray files;
            QByteArray lines;
            for (int p = 0; p < held; ++p) {
                const QString name = QStringLiteral("Product-slot%1.txt").arg(p + 1);
                files.append(
                    QJsonObject{{QStringLiteral("file"), name},
                                {QStringLiteral("kind"), QStringLiteral("product")},
                                {QStringLiteral("slot"), p + 1},
                                {QStringLiteral("nameLine"),
                                 QString::fromLatin1(products.at(p).split('\r').at(2).mid(1))},
                                {QStringLiteral("sha256"),
                                 QString::fromLatin1(Manifest::sha256Of(products.at(p)))}});
                lines += "M 100644 :" + QByteArray::number(p + 1) + ' ' + serial + '/' +
                         name.toLatin1() + '\n';
            }
            const QByteArray manifest =
                QJsonDocument(
                    QJsonObject{{QStringLiteral("version"), 1},
                                {QStringLiteral("serialNumber"), QString::fromLatin1(serial)},
                                {QStringLiteral("model"), QStringLiteral("KVL-3")},
                                {QStringLiteral("slotCount"), 10},
                                {QStringLiteral("files"), files}})
                    .toJson();
            const QByteArray message = serial + ": files changed\n\nKvl-Folder: " + serial + '\n';
            const QByteArray who =
                station + " <" + station + "@kvl> " + QByteArray::number(time++) + " +0000\n";
            stream += "commit refs/heads/kvl/" + station + "\nauthor " + who + "committer " + who +
                      "data " + QByteArray::number(message.size()) + '\n' + message + "D " +
                      serial + '\n' + lines + "M 100644 inline " + serial +
                      "/manifest.json\ndata " + QByteArray::number(manifest.size()) + '\n' +
                      manifest + "\n\n";
        }
    }
    // Each tester seen once a day over the last month, at one station a day: each station's
    // sightings as its last commit holds them, a file per tester with the days it saw it.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    for (int s = 0; s < 10; ++s) {
        const QByteArray station = "station-" + QByteArray::number(s);
        const QByteArray who = station + " <" + station + "@kvl> " +
                               QByteArray::number(QDateTime::currentSecsSinceEpoch()) + " +0000\n";
        const QByteArray message = "sightings\n";
        stream += "commit refs/kvl/sightings/" + station + "\nauthor " + who + "committer " + who +
                  "data " + QByteArray::number(message.size()) + '\n' + message;
        for (int t = 0; t < testers; ++t) {
            QJsonArray days;
            QDate last;
            for (int day = 29; day >= 0; --day) {
                if ((t + day) % 10 == s) {
                    last = today.addDays(-day);
                    days.append(last.toString(Qt::ISODate));
                }
            }
            const QByteArray serial = "KV-" + QByteArray::number(t).rightJustified(5, '0');
            const QByteArray seen =
                QJsonDocument(
                    QJsonObject{{QStringLiteral("serialNumber"), QString::fromLatin1(serial)},
                                {QStringLiteral("model"), QStringLiteral("KVL-3")},
                                {QStringLiteral("time"),
                                 QDateTime(last, QTime(6, 0), Qt::UTC).toString(Qt::ISODate)},
                                {QStringLiteral("station"), QString::fromLatin1(station)},
                                {QStringLiteral("days"), days}})
                    .toJson(QJsonDocument::Compact);
            stream += "M 100644 inline " + serial + "\ndata " + QByteArray::number(seen.size()) +
                      '\n' + seen + '\n';
        }
        stream += '\n';
    }
    QProcess import;
    import.setWorkingDirectory(repo);
    import.start(QStringLiteral("git"), {QStringLiteral("fast-import"), QStringLiteral("--quiet")});
    import.write(stream);
    import.closeWriteChannel();
    return import.waitForFinished(300000) && import.exitCode() == 0;
}

// report over a fleet's history: 1,000 testers of 10 records each, and 100 of 10 to show that
// a record's cost stays flat as the fleet grows.
QList<Row> historyReportRows(int repetitions)
{
    QTemporaryDir out;
    QList<Row> rows;
    double perRecordSmall = 0;
    for (const int testers : {100, 1000}) {
        const QString repo = out.filePath(QStringLiteral("fleet-%1").arg(testers));
        if (!makeHistory(repo, testers, 10))
            qFatal("the history of %d testers could not be made", testers);
        std::vector<double> ms;
        for (int r = 0; r < repetitions; ++r) {
            const Run run =
                kvlctl(out.path(), {QStringLiteral("report"), QStringLiteral("--history"), repo,
                                    QStringLiteral("--json")});
            expectCode(run, 0, "report");
            if (QJsonDocument::fromJson(run.output)
                    .object()
                    .value(QStringLiteral("testers"))
                    .toArray()
                    .size() != testers)
                qFatal("report did not show every tester:\n%s", run.output.left(2000).constData());
            // Every tester was seen on each day of the chart.
            for (const QJsonValue day : QJsonDocument::fromJson(run.output)
                                            .object()
                                            .value(QStringLiteral("seenPerDay"))
                                            .toArray()) {
                if (day[QStringLiteral("testers")].toInt() != testers)
                    qFatal("report's chart missed testers on %s",
                           qPrintable(day[QStringLiteral("day")].toString()));
            }
            ms.push_back(run.ms);
        }
        const double took = median(ms);
        const double perRecord = took * 1000 / (testers * 10);
        if (testers == 100) {
            perRecordSmall = perRecord;
            continue;
        }
        rows << Row{QStringLiteral("report, 1,000 testers x 10 records over 10 stations"), took,
                    500, QStringLiteral("ms"), QStringLiteral("utility <= 500 ms")}
             << Row{QStringLiteral("report, each record, 1,000 testers against 100"),
                    perRecord,
                    perRecordSmall,
                    QStringLiteral("us"),
                    QStringLiteral("flat (ratio <= 1.50)"),
                    1};
    }
    return rows;
}

} // namespace

QList<Row> fleetRows(int repetitions, int plugCycles)
{
    return fleetBackupRows(repetitions) +
           delayedFleetRows(repetitions, 20, QStringLiteral("ratio <= 1.50"), true) +
           delayedFleetRows(repetitions, 2, QStringLiteral("(reported)"), false) +
           syncRows(repetitions) + plugCycleRows(plugCycles);
}

QList<Row> historyRows(int repetitions)
{
    return historyBackupRows(repetitions) + historyReportRows(qMin(repetitions, 5));
}
