// kvlctl watch end to end: the built program against several simulated tester
// programs on a private simulator bus, plugged in and pulled out while it runs.
#include "files/ChildStop.h"
#include "simbus/SimBusBackend.h"
#include "tester/TesterSession.h"
#include "tests/support/KvlctlRun.h"
#include "tests/support/SimTesters.h"
#include "tests/support/StopRequests.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// watch asks a simulated tester 22 reports: its identity, then for the backup
// the identity again, the slot count, ten slot names, four products, four
// other files and the identity once more. After 12 the tester leaves in the
// middle of the slot names.
constexpr int kPartWay = 12;

const QByteArray kGermanLanguage = "L\r\nDeutsch DE\r\nFeuchte\r\n";
const QByteArray kRye = "P\r\n55\r\nRye Grain\r\n9.5\r\n";

// Every line must be one JSON object: another program reads them one by one.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> events;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning() << "not a JSON object:" << line;
            return {};
        }
        events << document.object();
    }
    return events;
}

int countEvents(const QList<QJsonObject> &events, const QString &serial, const QString &step,
                const QString &result)
{
    return int(std::count_if(events.cbegin(), events.cend(), [&](const QJsonObject &event) {
        return event[QStringLiteral("serialNumber")] == serial &&
               event[QStringLiteral("step")] == step && event[QStringLiteral("result")] == result;
    }));
}

// The backups below DIR/<serial>, each checked to be whole: a manifest of that
// serial number naming files that are all there. Hidden entries count too.
QStringList completeBackups(const QString &serialFolder, const QString &serial)
{
    QStringList names;
    const QDir dir(serialFolder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString folder = dir.filePath(name);
        const QJsonObject manifest =
            QJsonDocument::fromJson(fileBytes(folder + QStringLiteral("/manifest.json"))).object();
        const QJsonArray files = manifest[QStringLiteral("files")].toArray();
        bool whole = manifest[QStringLiteral("serialNumber")] == serial && !files.isEmpty();
        for (const QJsonValue &file : files)
            whole = whole && QFile::exists(folder + QLatin1Char('/') +
                                           file[QStringLiteral("file")].toString());
        names << (whole ? name : QStringLiteral("(not a whole backup) ") + name);
    }
    return names;
}

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void threeTestersAreHandledAtOnce();
    void threeTestersOneUnpluggedMidBackup();
    void onceSyncsEveryTesterToTheReference();
    void quietSaysOnlyWhatWentWrong();
    void arrivalsAreHandledOncePerPlugIn();
    void replugOntoTheSameNodeWhileBusyIsHandled();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void serialNumbersStayInsideTheBackupFolder();
    void onceWithoutATesterSaysSo();
    void eachEventIsOneLine();
    void onceEndsThoughATesterComesLater();
    void startRefusesWrongSettings_data();
    void startRefusesWrongSettings();
    void stationInitThenWatch();

private:
    QString bus() const { return m_dir->filePath(QStringLiteral("bus")); }
    QString work(const QString &name) const { return m_dir->filePath(name); }
    QProcessEnvironment environment() const;
    // Starts a simulated tester with this serial number; null when it did not plug in.
    QProcess *plugTester(const QString &serial, const QStringList &simArguments = {});
    void unplug(QProcess *sim);
    Run kvlctl(const QStringList &arguments);
    void startWatch(const QStringList &arguments);
    // Waits until `count` lines of watch's output contain `text`.
    bool waitForLines(const QByteArray &text, int count = 1);
    // The path of the tester with this serial number, as kvlctl devices tells it.
    QString devicePath(const QString &serial);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimTesters> m_sims;
    std::unique_ptr<QProcess> m_watch;
    QByteArray m_watchOut;
};

void TestWatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(bus()));
    m_sims = std::make_unique<SimTesters>(QStringLiteral(KVL_TESTER_SIM_PATH), bus());
}

void TestWatch::cleanup()
{
    if (m_watch) {
        m_watch->kill();
        m_watch->waitForFinished(5000);
        m_watch.reset();
    }
    m_watchOut.clear();
    m_sims.reset();
    m_dir.reset();
}

QProcessEnvironment TestWatch::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    return environment;
}

QProcess *TestWatch::plugTester(const QString &serial, const QStringList &simArguments)
{
    return m_sims->plug(simArguments + QStringList{QStringLiteral("--serial"), serial});
}

void TestWatch::unplug(QProcess *sim)
{
    QVERIFY(m_sims->unplug(sim));
}

Run TestWatch::kvlctl(const QStringList &arguments)
{
    return runOnBus(QStringLiteral(KVLCTL_PATH), bus(), arguments);
}

void TestWatch::quietSaysOnlyWhatWentWrong()
{
    QVERIFY(plugTester(QStringLiteral("KV-1")));
    QVERIFY(plugTester(QStringLiteral("KV-2")));
    const QString backups = work(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(backups));
    // KV-2's folder is a file: its backup is refused.
    QVERIFY(writeBytes(backups + QStringLiteral("/KV-2"), "not a folder"));
    const Run run = kvlctl({QStringLiteral("watch"), QStringLiteral("--backup-to"), backups,
                            QStringLiteral("--once"), QStringLiteral("-q")});
    QCOMPARE(run.code, 1);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("KV-2  backup  failed"), run.out);
    QCOMPARE(completeBackups(QDir(backups).filePath(QStringLiteral("KV-1")), QStringLiteral("KV-1"))
                 .size(),
             1);
}

void TestWatch::startWatch(const QStringList &arguments)
{
    m_watch = std::make_unique<QProcess>();
    m_watch->setProcessEnvironment(environment());
    m_watch->setStandardInputFile(QProcess::nullDevice());
    m_watch->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildStop::prepare(*m_watch);
    m_watch->start(QStringLiteral(KVLCTL_PATH), QStringList{QStringLiteral("watch")} + arguments);
    QVERIFY(m_watch->waitForStarted(5000));
}

bool TestWatch::waitForLines(const QByteArray &text, int count)
{
    // Output into a pipe must still come line by line, at once.
    for (int i = 0; i < 500; ++i) {
        m_watchOut += m_watch->readAllStandardOutput();
        int found = 0;
        for (const QByteArray &line : m_watchOut.split('\n'))
            found += line.contains(text) ? 1 : 0;
        if (found >= count)
            return true;
        if (m_watch->state() == QProcess::NotRunning)
            break;
        m_watch->waitForReadyRead(20);
    }
    qWarning() << "waited for" << count << "lines with" << text << "in" << m_watchOut;
    return false;
}

QString TestWatch::devicePath(const QString &serial)
{
    const QJsonArray devices =
        QJsonDocument::fromJson(kvlctl({QStringLiteral("devices"), QStringLiteral("--json")}).out)
            .object()[QStringLiteral("devices")]
            .toArray();
    for (const QJsonValue &device : devices) {
        if (device[QStringLiteral("serialNumber")] == serial)
            return device[QStringLiteral("path")].toString();
    }
    return QString();
}

// Each tester answers a report only after a pause, as on USB: handled one after another, the
// third would not be asked anything before the first was let go.
void TestWatch::threeTestersAreHandledAtOnce()
{
    const QStringList serials{QStringLiteral("KV-1"), QStringLiteral("KV-2"),
                              QStringLiteral("KV-3")};
    QStringList logs;
    for (const QString &serial : serials) {
        logs << work(serial + QStringLiteral(".log"));
        QVERIFY(plugTester(serial, {QStringLiteral("--reply-delay"), QStringLiteral("100"),
                                    QStringLiteral("--log-reports"), logs.last()}));
    }
    const QString repo = work(QStringLiteral("history"));
    startWatch(
        {QStringLiteral("--history"), repo, QStringLiteral("--once"), QStringLiteral("--json")});
    QVERIFY(waitForLines(R"("step":"release")"));
    // When the first tester is let go, every tester has been asked already.
    for (const QString &log : std::as_const(logs))
        QVERIFY2(fileBytes(log).count('\n') > 0, qPrintable(log));
    QVERIFY(m_watch->waitForFinished(30000));
    QCOMPARE(m_watch->exitCode(), 0);
    m_watchOut += m_watch->readAllStandardOutput();
    const QList<QJsonObject> events = jsonLines(m_watchOut); // every line whole
    QVERIFY2(!events.isEmpty(), m_watchOut);
    for (const QString &serial : serials) {
        QCOMPARE(countEvents(events, serial, QStringLiteral("release"), QStringLiteral("ok")), 1);
        QCOMPARE(
            countEvents(events, serial, QStringLiteral("history"), QStringLiteral("committed")), 1);
    }
    // One record per tester on the station's ref, each of its own folder only.
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), repo, QStringLiteral("-c"),
                                      QStringLiteral("core.quotePath=false"), QStringLiteral("log"),
                                      QStringLiteral("--format=%s"), QStringLiteral("--name-only"),
                                      QStringLiteral("--branches=kvl/*")});
    QVERIFY(git.waitForFinished(10000));
    QStringList subjects, folders;
    for (const QByteArray &line : git.readAllStandardOutput().split('\n')) {
        if (line.contains(':'))
            subjects << QString::fromUtf8(line.left(line.indexOf(':')));
        else if (!line.isEmpty())
            folders << QString::fromUtf8(line.left(line.indexOf('/')));
    }
    subjects.sort();
    QCOMPARE(subjects, serials);
    folders.removeDuplicates();
    folders.sort();
    QCOMPARE(folders, serials);
}

void TestWatch::threeTestersOneUnpluggedMidBackup()
{
    QVERIFY(plugTester(QStringLiteral("KV-1")));
    QProcess *pulled = plugTester(QStringLiteral("KV-2"),
                                  {QStringLiteral("--unplug-after"), QString::number(kPartWay)});
    QVERIFY(pulled);
    QVERIFY(plugTester(QStringLiteral("KV-3")));
    const QString backups = work(QStringLiteral("backups"));

    const Run run = kvlctl({QStringLiteral("watch"), QStringLiteral("--backup-to"), backups,
                            QStringLiteral("--once"), QStringLiteral("--json")});
    QCOMPARE(run.code, 1);
    // The tester really left part-way, and the others were handled all the same.
    QVERIFY(pulled->waitForFinished(5000));
    const QList<QJsonObject> events = jsonLines(run.out);
    QVERIFY2(!events.isEmpty(), run.out);
    for (const QString &serial : {QStringLiteral("KV-1"), QStringLiteral("KV-3")}) {
        QCOMPARE(countEvents(events, serial, QStringLiteral("backup"), QStringLiteral("ok")), 1);
        QCOMPARE(countEvents(events, serial, QStringLiteral("release"), QStringLiteral("ok")), 1);
        const QStringList made = completeBackups(QDir(backups).filePath(serial), serial);
        QCOMPARE(made.size(), 1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{8}T\\d{6}Z$")).match(made.first()).hasMatch(),
            qPrintable(made.first()));
        const auto backedUp =
            std::find_if(events.cbegin(), events.cend(), [&](const QJsonObject &e) {
                return e[QStringLiteral("serialNumber")] == serial &&
                       e[QStringLiteral("step")] == QStringLiteral("backup");
            });
        QCOMPARE(backedUp->value(QStringLiteral("directory")).toString(),
                 QDir(backups).absoluteFilePath(serial + QLatin1Char('/') + made.first()));
    }
    QCOMPARE(countEvents(events, QStringLiteral("KV-2"), QStringLiteral("backup"),
                         QStringLiteral("failed")),
             1);
    // It left while its files were read: no folder was made, so none is said to be removed.
    QVERIFY2(!run.out.contains("unfinished"), run.out);
    // Nothing of KV-2's backup is left, not even a hidden folder being written.
    QStringList left;
    QDirIterator it(backups, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(backups).relativeFilePath(it.next());
        if (path.contains(QLatin1String("KV-2")) || path.contains(QLatin1String("/.")) ||
            path.startsWith(QLatin1Char('.')))
            left << path;
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestWatch::onceSyncsEveryTesterToTheReference()
{
    QVERIFY(plugTester(QStringLiteral("KV-1")));
    QVERIFY(plugTester(QStringLiteral("KV-2")));
    const QString reference = work(QStringLiteral("reference"));
    // The reference: a tester's files with Wheat changed, Rye added and another
    // language; calibration and diagnostic files stay on the testers.
    QCOMPARE(kvlctl({QStringLiteral("backup"), reference, QStringLiteral("--device"),
                     devicePath(QStringLiteral("KV-1"))})
                 .code,
             0);
    for (const char *name : {"manifest.json", "Calibration.txt", "Diagnostic.txt"})
        QVERIFY(QFile::remove(reference + QLatin1Char('/') + QLatin1String(name)));
    const QString wheat = reference + QStringLiteral("/Wheat-14-slot1.txt");
    const QByteArray oldWheat = fileBytes(wheat);
    QByteArray newWheat = oldWheat;
    newWheat.replace("\r\n14.0\r\n", "\r\n14.5\r\n");
    QVERIFY(newWheat != oldWheat);
    QVERIFY(writeBytes(wheat, newWheat));
    QVERIFY(writeBytes(reference + QStringLiteral("/Rye.txt"), kRye));
    QVERIFY(writeBytes(reference + QStringLiteral("/English.txt"), kGermanLanguage));
    for (const QString &serial : {QStringLiteral("KV-1"), QStringLiteral("KV-2")})
        QCOMPARE(kvlctl({QStringLiteral("diff"), reference, QStringLiteral("--device"),
                         devicePath(serial)})
                     .code,
                 5);

    const QString backups = work(QStringLiteral("backups"));
    const Run run = kvlctl({QStringLiteral("watch"), QStringLiteral("--sync"), reference,
                            QStringLiteral("--backup-to"), backups, QStringLiteral("--once")});
    QCOMPARE(run.code, 0);
    for (const QString &serial : {QStringLiteral("KV-1"), QStringLiteral("KV-2")}) {
        // Wheat replaced, Rye and the language file sent.
        QVERIFY2(
            run.out.contains((serial + QStringLiteral("  sync  ok  deleted 1  sent 3\n")).toUtf8()),
            run.out);
        const Run diff = kvlctl(
            {QStringLiteral("diff"), reference, QStringLiteral("--device"), devicePath(serial)});
        QVERIFY2(diff.code == 0, diff.out + diff.err);
        // The backup is taken before the sync changes anything.
        const QStringList made = completeBackups(QDir(backups).filePath(serial), serial);
        QCOMPARE(made.size(), 1);
        QCOMPARE(fileBytes(QDir(backups).filePath(serial + QLatin1Char('/') + made.first() +
                                                  QStringLiteral("/Wheat-14-slot1.txt"))),
                 oldWheat);
    }
}

void TestWatch::arrivalsAreHandledOncePerPlugIn()
{
    // A tester another program holds is said once to be in use, and handled when let go.
    QVERIFY(plugTester(QStringLiteral("KV-2")));
    SimBusBackend backend(bus());
    TesterSession other(&backend);
    QTRY_COMPARE_WITH_TIMEOUT(other.hold(), HoldResult::Held, 5000);
    const QString backups = work(QStringLiteral("backups"));
    startWatch({QStringLiteral("--backup-to"), backups, QStringLiteral("--json")});
    QVERIFY(waitForLines(R"("result":"in-use")"));
    QVERIFY(waitForLines(R"("formatVersion":1,)"));

    QProcess *first = plugTester(QStringLiteral("KV-1"));
    QVERIFY(first);
    QVERIFY(waitForLines(R"("serialNumber":"KV-1","step":"release")"));
    other.release();
    QVERIFY(waitForLines(R"("serialNumber":"KV-2","step":"release")"));

    // Pulled out and plugged in again: handled again, into a new folder.
    unplug(first);
    QVERIFY(plugTester(QStringLiteral("KV-1")));
    QVERIFY(waitForLines(R"("serialNumber":"KV-1","step":"release")", 2));
    // The testers that stayed plugged in are left alone, however often watch looks.
    QTest::qWait(1200); // longer than watch's second between looks
    m_watchOut += m_watch->readAllStandardOutput();
    const QList<QJsonObject> events = jsonLines(m_watchOut);
    QCOMPARE(
        countEvents(events, QStringLiteral("KV-1"), QStringLiteral("backup"), QStringLiteral("ok")),
        2);
    QCOMPARE(
        countEvents(events, QStringLiteral("KV-2"), QStringLiteral("backup"), QStringLiteral("ok")),
        1);
    QCOMPARE(
        countEvents(events, QStringLiteral(""), QStringLiteral("hold"), QStringLiteral("in-use")),
        1);
    // The start, "in use", then three backups and their releases; three arrivals, one leaving.
    QCOMPARE(events.size(), 12);
    QCOMPARE(countEvents(events, QString(), QStringLiteral("start"), QStringLiteral("ok")), 1);
    QVERIFY(events.constFirst()[QStringLiteral("message")].toString().endsWith(
        QLatin1String("; waiting for testers")));
    QCOMPARE(countEvents(events, QString(), QStringLiteral("arrive"), QStringLiteral("ok")), 3);
    // A tester that leaves is named by the serial number read while it was there.
    QCOMPARE(
        countEvents(events, QStringLiteral("KV-1"), QStringLiteral("leave"), QStringLiteral("ok")),
        1);
    const QStringList made =
        completeBackups(QDir(backups).filePath(QStringLiteral("KV-1")), QStringLiteral("KV-1"));
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.filter(QStringLiteral("not a whole")), QStringList());
}

void TestWatch::replugOntoTheSameNodeWhileBusyIsHandled()
{
    const QString backups = work(QStringLiteral("backups"));
    QProcess *first =
        plugTester(QStringLiteral("KV-1"), {QStringLiteral("--socket-name"), QStringLiteral("a")});
    QVERIFY(first);
    startWatch({QStringLiteral("--backup-to"), backups, QStringLiteral("--json")});
    QVERIFY(waitForLines(R"("serialNumber":"KV-1","step":"release")"));

    // A tester that hangs after its first answer keeps watch busy for a reply's timeout.
    const QString log = work(QStringLiteral("reports.log"));
    QVERIFY(
        plugTester(QStringLiteral("KV-2"), {QStringLiteral("--socket-name"), QStringLiteral("b"),
                                            QStringLiteral("--stall-after"), QStringLiteral("1"),
                                            QStringLiteral("--log-reports"), log}));
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(log).count('\n') >= 2, 10000);
    // Meanwhile KV-1 is pulled out and another tester comes onto its node.
    unplug(first);
    QVERIFY(
        plugTester(QStringLiteral("KV-3"), {QStringLiteral("--socket-name"), QStringLiteral("a")}));
    QVERIFY(waitForLines(R"("serialNumber":"KV-2","step":"release")"));
    QVERIFY(waitForLines(R"("serialNumber":"KV-3","step":"release")"));
    const QList<QJsonObject> events = jsonLines(m_watchOut);
    QCOMPARE(
        countEvents(events, QStringLiteral("KV-3"), QStringLiteral("backup"), QStringLiteral("ok")),
        1);
    // The first tester handled was KV-1, on node "a"; the start and arrivals come before it.
    const auto firstHandled =
        std::find_if(events.cbegin(), events.cend(), [](const QJsonObject &e) {
            return e[QStringLiteral("step")] != QStringLiteral("start") &&
                   e[QStringLiteral("step")] != QStringLiteral("arrive");
        });
    QVERIFY(firstHandled != events.cend());
    QCOMPARE((*firstHandled)[QStringLiteral("device")].toString(),
             QDir(bus()).absoluteFilePath(QStringLiteral("a")));
    // The new tester on that node was handled while the hung one still waited for its answer.
    const auto released = [&events](const QString &serial) {
        return std::find_if(events.cbegin(), events.cend(), [&serial](const QJsonObject &e) {
            return e[QStringLiteral("serialNumber")] == serial &&
                   e[QStringLiteral("step")] == QStringLiteral("release");
        });
    };
    QVERIFY(released(QStringLiteral("KV-3")) < released(QStringLiteral("KV-2")));
    QCOMPARE(released(QStringLiteral("KV-3"))->value(QStringLiteral("device")),
             (*firstHandled)[QStringLiteral("device")]);
}

void TestWatch::stopSignalEndsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestWatch::stopSignalEndsCleanly()
{
    QFETCH(int, signalNumber);
    // Both are part-way through their backups when the signal comes: KV-1 answers slowly,
    // KV-2 has hung.
    const QString slowLog = work(QStringLiteral("slow.log"));
    const QString hungLog = work(QStringLiteral("hung.log"));
    QProcess *slow =
        plugTester(QStringLiteral("KV-1"), {QStringLiteral("--reply-delay"), QStringLiteral("100"),
                                            QStringLiteral("--log-reports"), slowLog});
    QVERIFY(slow);
    QProcess *hung = plugTester(QStringLiteral("KV-2"),
                                {QStringLiteral("--stall-after"), QString::number(kPartWay),
                                 QStringLiteral("--log-reports"), hungLog});
    QVERIFY(hung);
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/Rye.txt"), kRye));
    const QString slowPath = devicePath(QStringLiteral("KV-1"));
    const QString backups = work(QStringLiteral("backups"));
    startWatch({QStringLiteral("--backup-to"), backups, QStringLiteral("--sync"), reference});
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(hungLog).count('\n') > kPartWay, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(slowLog).count('\n') > kPartWay, 10000);

    // The signal comes mid-backup; a tester plugged in after it is not taken, and the hung one
    // is pulled out, which ends its backup.
    QVERIFY(signalNumber == SIGINT ? ChildStop::interrupt(*m_watch)
                                   : StopRequests::terminateFromOutside(*m_watch));
    QVERIFY(plugTester(QStringLiteral("KV-3")));
    unplug(hung);
    QVERIFY(m_watch->waitForFinished(10000));
    QCOMPARE(m_watch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_watch->exitCode(), 0);
    m_watchOut += m_watch->readAllStandardOutput();
    // Each ended the step it was in, and took no further one: KV-1 was backed up, not synced.
    QStringList lines = QString::fromUtf8(m_watchOut).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.section(QStringLiteral("  "), 0, 2);
    // What watch does, and the testers coming and going, aside.
    lines.removeIf([](const QString &line) {
        const QString step = line.section(QStringLiteral("  "), 1, 1);
        return step == QLatin1String("start") || step == QLatin1String("arrive") ||
               step == QLatin1String("leave");
    });
    lines.sort();
    QCOMPARE(lines, QStringList({"KV-1  backup  ok", "KV-1  release  ok", "KV-2  backup  failed",
                                 "KV-2  release  ok"}));
    QVERIFY2(!m_watchOut.contains("unfinished"), m_watchOut);
    QCOMPARE(QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot),
             QStringList({"KV-1"}));
    QCOMPARE(completeBackups(QDir(backups).filePath(QStringLiteral("KV-1")), QStringLiteral("KV-1"))
                 .filter(QRegularExpression(QStringLiteral("^\\d{8}T\\d{6}Z$")))
                 .size(),
             1);
    QCOMPARE(kvlctl({QStringLiteral("diff"), reference, QStringLiteral("--device"), slowPath}).code,
             5);
}

// Serial numbers that are folder names of their own ("..", ".") or hold a "/"
// each get a folder of their own inside DIR, never one outside it or DIR itself.
void TestWatch::serialNumbersStayInsideTheBackupFolder()
{
    const QStringList serials{QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b")};
    for (const QString &serial : serials)
        QVERIFY(plugTester(serial));
    const QString backups = work(QStringLiteral("backups"));
    const Run run = kvlctl({QStringLiteral("watch"), QStringLiteral("--backup-to"), backups,
                            QStringLiteral("--once")});
    QVERIFY2(run.code == 0, run.out + run.err);
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name),
             QStringList({"backups", "bus"}));
    const QStringList folders{QStringLiteral("%2E"), QStringLiteral("%2E%2E"),
                              QStringLiteral("a%2Fb")};
    QCOMPARE(QDir(backups).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             folders);
    for (int i = 0; i < serials.size(); ++i) {
        const QString folder = QDir(backups).filePath(QStringList{"%2E%2E", "%2E", "a%2Fb"}.at(i));
        const QStringList made = completeBackups(folder, serials.at(i));
        QVERIFY2(made.size() == 1 && !made.first().startsWith(QLatin1Char('(')),
                 qPrintable(made.join(' ')));
    }
}

// --once with nothing plugged in says so, with the exit code of every command
// that finds no tester.
void TestWatch::onceWithoutATesterSaysSo()
{
    const Run run = kvlctl({QStringLiteral("watch"), QStringLiteral("--backup-to"),
                            work(QStringLiteral("backups")), QStringLiteral("--once")});
    QCOMPARE(run.code, 3);
    QCOMPARE(run.err, QByteArray("kvlctl: No KVL is plugged in.\n"));
    QCOMPARE(run.out, QByteArray());
}

// A push that fails says what git said, over several lines; the journal still gets one line
// for the event, of its tester or history and its step.
void TestWatch::eachEventIsOneLine()
{
    QTcpServer probe; // a port where nothing listens
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString history = work(QStringLiteral("history"));
    QCOMPARE(QProcess::execute(QStringLiteral("git"),
                               {QStringLiteral("init"), QStringLiteral("-q"), history}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("git"),
                               {QStringLiteral("-C"), history, QStringLiteral("remote"),
                                QStringLiteral("add"), QStringLiteral("origin"),
                                QStringLiteral("http://127.0.0.1:%1/fleet.git").arg(port)}),
             0);
    QVERIFY(plugTester(QStringLiteral("KV-1")));
    const Run run = kvlctl(
        {QStringLiteral("watch"), QStringLiteral("--history"), history, QStringLiteral("--once")});
    QVERIFY2(run.code == 1, run.out + run.err);
    QVERIFY2(run.out.contains("  push  failed  "), run.out);
    const QRegularExpression event(
        QStringLiteral("^\\S+  (hold|backup|history|sync|release|push|arrive|leave)  \\S"));
    for (const QString &line : QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts))
        QVERIFY2(event.match(line).hasMatch(), qPrintable(line));
}

// --once takes the testers of its first look; one plugged in while they are handled is left
// for the next run, and watch still ends when they are done.
void TestWatch::onceEndsThoughATesterComesLater()
{
    const QString log = work(QStringLiteral("slow.log"));
    QVERIFY(
        plugTester(QStringLiteral("KV-1"), {QStringLiteral("--reply-delay"), QStringLiteral("50"),
                                            QStringLiteral("--log-reports"), log}));
    startWatch(
        {QStringLiteral("--backup-to"), work(QStringLiteral("backups")), QStringLiteral("--once")});
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(log).count('\n') > 0, 10000);
    QVERIFY(plugTester(QStringLiteral("KV-2")));
    QVERIFY(m_watch->waitForFinished(15000));
    QCOMPARE(m_watch->exitCode(), 0);
    m_watchOut += m_watch->readAllStandardOutput();
    QVERIFY2(m_watchOut.contains("KV-1  release  ok\n"), m_watchOut);
    QVERIFY2(!m_watchOut.contains("KV-2"), m_watchOut);
}

// A wrong setting is said at the start with exit 2, which keeps the service down with the
// reason instead of starting it again and again; --prune is taken.
void TestWatch::startRefusesWrongSettings_data()
{
    // WORK stands for the test's folder, TMP for a folder of its own under /tmp.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("underService");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");

    QTest::newRow("--prune with --sync") << QStringList{"--sync", "WORK/ref", "--prune", "--once"}
                                         << false << 0 << "KV-1  sync  ok  deleted 4  sent 1";
    QTest::newRow("backups and history in one folder")
        << QStringList{"--backup-to", "WORK/station", "--history", "WORK/station"} << false << 2
        << "The backup folder and the history are the same folder";
    QTest::newRow("the history inside the backups")
        << QStringList{"--backup-to", "WORK/station", "--history", "WORK/station/history"} << false
        << 2 << "is inside the backup folder";
    QTest::newRow("a folder under /tmp, as a service")
        << QStringList{"--backup-to", "TMP/backups"} << true << 2 << "is under /tmp";
    QTest::newRow("a missing reference")
        << QStringList{"--sync", "WORK/missing"} << false << 2 << "WORK/missing";
    QTest::newRow("a reference anyone may write")
        << QStringList{"--sync", "WORK/open"} << false << 2 << "(mode 0777)";
    QTest::newRow("a backup folder this user may not write")
        << QStringList{"--backup-to", "WORK/read-only"} << false << 2
        << "The backup folder WORK/read-only cannot be written by this user.";
}

void TestWatch::startRefusesWrongSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, underService);
    QFETCH(int, code);
    QFETCH(QString, said);

    QVERIFY(plugTester(QStringLiteral("KV-1")));
    QVERIFY(QDir().mkpath(work(QStringLiteral("ref"))));
    QVERIFY(writeBytes(work(QStringLiteral("ref/Rye.txt")), kRye));
    QVERIFY(QDir().mkpath(work(QStringLiteral("open"))));
    QVERIFY(QFile::setPermissions(work(QStringLiteral("open")), QFileDevice::Permissions(0x7777)));
    QVERIFY(QDir().mkpath(work(QStringLiteral("read-only"))));
    QVERIFY(QFile::setPermissions(work(QStringLiteral("read-only")),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                      QFile::ExeUser));
    // Under /tmp whatever TMPDIR says, and apart from any other run of this test.
    QTemporaryDir underTmp(QStringLiteral("/tmp/kvl-watch-test-XXXXXX"));
    QVERIFY(underTmp.isValid());
    arguments.replaceInStrings(QStringLiteral("TMP"), underTmp.path());
    const QString dir = m_dir->path();
    arguments.replaceInStrings(QStringLiteral("WORK"), dir);

    QProcess watch;
    QProcessEnvironment environment = this->environment();
    environment.remove(QStringLiteral("INVOCATION_ID"));
    if (underService)
        environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef"));
    watch.setProcessEnvironment(environment);
    watch.setStandardInputFile(QProcess::nullDevice());
    // As root, without the power to write where the folder's mode says no.
    if (TestAccess::runsAsRoot())
        watch.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                QStringLiteral(KVLCTL_PATH), QStringLiteral("watch")} +
                        arguments);
    else
        watch.start(QStringLiteral(KVLCTL_PATH), QStringList{QStringLiteral("watch")} + arguments);
    QVERIFY(watch.waitForFinished(20000));
    const QString output =
        QString::fromUtf8(watch.readAllStandardOutput() + watch.readAllStandardError());
    QVERIFY2(watch.exitCode() == code, qPrintable(output));
    QVERIFY2(output.contains(QString(said).replace(QStringLiteral("WORK"), dir)),
             qPrintable(output));
    // Refused before anything was made.
    QVERIFY(!QFileInfo::exists(underTmp.filePath(QStringLiteral("backups"))));
}

// station init against git daemon on 127.0.0.1, in a scratch root as this user: the clone,
// the name, the identity, the settings and the key; again, nothing changes; then the service's
// command records a tester and pushes it there.
void TestWatch::stationInitThenWatch()
{
    const QString dir = m_dir->path();
    QCOMPARE(QProcess::execute(QStringLiteral("git"),
                               {QStringLiteral("init"), QStringLiteral("-q"),
                                QStringLiteral("--bare"), dir + QStringLiteral("/fleet.git")}),
             0);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess daemon;
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    daemon.start(QStringLiteral("git"),
                 {QStringLiteral("daemon"), QStringLiteral("--reuseaddr"),
                  QStringLiteral("--export-all"), QStringLiteral("--enable=receive-pack"),
                  QStringLiteral("--base-path=") + dir, QStringLiteral("--listen=127.0.0.1"),
                  QStringLiteral("--port=%1").arg(port), dir});
    QVERIFY(daemon.waitForStarted(5000));
    auto listening = [port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    };
    QTRY_VERIFY(listening());
    const QString remote = QStringLiteral("git://127.0.0.1:%1/fleet.git").arg(port);

    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("KVL_STATION_ROOT"), work(QStringLiteral("root")));
    // This user as the station's, so that nothing switches users.
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(whoami.waitForFinished(5000));
    environment.insert(QStringLiteral("KVL_STATION_USER"),
                       QString::fromLocal8Bit(whoami.readAllStandardOutput()).trimmed());
    auto init = [&](const QStringList &more) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(KVLCTL_PATH),
                      QStringList{QStringLiteral("station"), QStringLiteral("init"),
                                  QStringLiteral("--history"), remote} +
                          more);
        process.waitForFinished(60000);
        return std::make_pair(
            process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()));
    };
    const auto [code, said] = init({QStringLiteral("--name"), QStringLiteral("lab-1")});
    QVERIFY2(code == 0, qPrintable(said));
    const QString history = work(QStringLiteral("root/var/lib/kvl-watch/history"));
    QVERIFY2(said.contains(QStringLiteral("Cloned %1 into %2").arg(remote, history)),
             qPrintable(said));
    const QString key =
        QString::fromUtf8(
            fileBytes(work(QStringLiteral("root/var/lib/kvl-watch/.ssh/id_ed25519.pub"))))
            .trimmed();
    QVERIFY2(key.startsWith(QLatin1String("ssh-ed25519 ")) && said.contains(key), qPrintable(said));
    QVERIFY(fileBytes(work(QStringLiteral("root/etc/default/kvl-watch")))
                .contains(("KVL_HISTORY=" + history + '\n').toUtf8()));
    auto config = [&](const QString &name) {
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), history, QStringLiteral("config"), name});
        git.waitForFinished(10000);
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    };
    QCOMPARE(config(QStringLiteral("kvl.station")), QStringLiteral("lab-1"));
    QCOMPARE(config(QStringLiteral("user.email")), QStringLiteral("kvl@lab-1"));

    // Again, without the name: all stays, the same key is printed.
    const auto [again, saidAgain] = init({});
    QVERIFY2(again == 0, qPrintable(saidAgain));
    QVERIFY2(saidAgain.contains(QLatin1String("already is a clone")) && saidAgain.contains(key),
             qPrintable(saidAgain));
    QCOMPARE(config(QStringLiteral("kvl.station")), QStringLiteral("lab-1"));
    // The service's command on the station's settings.
    QVERIFY(plugTester(QStringLiteral("KV-7")));
    const Run run = kvlctl(
        {QStringLiteral("watch"), QStringLiteral("--history"), history, QStringLiteral("--once")});
    QVERIFY2(run.code == 0, run.out + run.err);
    QVERIFY2(run.out.contains("  push  ok"), run.out);
    QProcess log;
    log.start(QStringLiteral("git"),
              {QStringLiteral("--git-dir"), dir + QStringLiteral("/fleet.git"),
               QStringLiteral("log"), QStringLiteral("--format=%an"),
               QStringLiteral("refs/heads/kvl/lab-1")});
    log.waitForFinished(10000);
    // The record is on the station's own ref, made by the station of that name.
    QVERIFY2(log.readAllStandardOutput().trimmed() == "lab-1", "no record on the remote");

    // A second station may not take a name the remote keeps records under; another it may.
    environment.insert(QStringLiteral("KVL_STATION_ROOT"), work(QStringLiteral("root2")));
    const auto [clash, saidClash] = init({QStringLiteral("--name"), QStringLiteral("lab-1")});
    QVERIFY2(clash != 0 && saidClash.contains(QLatin1String("station named lab-1")),
             qPrintable(saidClash));
    const auto [second, saidSecond] = init({QStringLiteral("--name"), QStringLiteral("lab-2")});
    QVERIFY2(second == 0, qPrintable(saidSecond));
    daemon.terminate();
    daemon.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
