// kvlctl's git history end to end: the built program against kvl-tester-sim programs, the git
// program, and a remote served by git daemon on 127.0.0.1 to two station clones.
#include "tests/support/KvlctlRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <numeric>
#include <vector>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// git in `dir`; its output without the closing newline.
QString git(const QString &dir, const QStringList &arguments, int *code = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    const bool done = process.waitForFinished(30000);
    if (code)
        *code = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commitsOnlyRealChanges();
    void twoStationsShareARemote();
    void reportShowsTheFleet();
    void watchCommitsAndPushesLater();
    void stopWithAHungRemoteKeepsTheCommits();
    void restoreAtAnEarlierPoint();
    void aTesterFolderItCannotUseFails_data();
    void aTesterFolderItCannotUseFails();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    bool plugTester(const QString &bus, const QStringList &simArguments = {});
    Run kvlctl(const QString &bus, const QStringList &arguments)
    {
        return runOnBus(QStringLiteral(KVLCTL_PATH), path(bus), arguments);
    }
    bool startDaemon();
    void stopDaemon();
    // A bare remote served by git daemon and one station's clone of it, at `station`.
    bool remoteAndClone(const QString &station);
    // watch's JSON lines so far with this step and result (and serial number, when given).
    // kvlctl watch --history STATION --json on the bus "bus", as m_watch.
    void startWatchHistory(const QString &station);
    int watchEvents(const QString &step, const QString &result, const QString &serial = {});
    bool waitForWatch(const QString &step, const QString &result, int count,
                      const QString &serial = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_sims;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_watch;
    QByteArray m_watchOut;
    quint16 m_port = 0;
};

void TestHistory::initTestCase()
{
    // No git configuration of the person running the tests: each station says who it is.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
}

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestHistory::cleanup()
{
    if (m_watch) {
        m_watch->kill();
        m_watch->waitForFinished(5000);
        m_watch.reset();
    }
    m_watchOut.clear();
    stopDaemon();
    for (const auto &sim : m_sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    m_sims.clear();
    m_dir.reset();
}

bool TestHistory::plugTester(const QString &bus, const QStringList &simArguments)
{
    const QString busPath = path(bus);
    const auto plugged = [busPath] {
        return QDir(busPath).entryList(QDir::System | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = plugged();
    auto sim = std::make_unique<QProcess>();
    sim->setStandardOutputFile(QProcess::nullDevice());
    sim->setStandardErrorFile(QProcess::nullDevice());
    sim->start(QStringLiteral(KVL_TESTER_SIM_PATH), simArguments + QStringList{busPath});
    if (!sim->waitForStarted(5000))
        return false;
    m_sims.push_back(std::move(sim));
    for (int i = 0; i < 100; ++i) {
        if (plugged() > before)
            return true;
        QTest::qWait(50);
    }
    return false;
}

bool TestHistory::startDaemon()
{
    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        m_port = probe.serverPort();
    }
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    m_daemon->setStandardErrorFile(QProcess::nullDevice());
    m_daemon->start(QStringLiteral("git"),
                    {QStringLiteral("daemon"), QStringLiteral("--reuseaddr"),
                     QStringLiteral("--export-all"), QStringLiteral("--enable=receive-pack"),
                     QStringLiteral("--base-path=") + m_dir->path(),
                     QStringLiteral("--listen=127.0.0.1"), QStringLiteral("--port=%1").arg(m_port),
                     m_dir->path()});
    if (!m_daemon->waitForStarted(5000))
        return false;
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestHistory::stopDaemon()
{
    if (!m_daemon)
        return;
    m_daemon->terminate();
    m_daemon->waitForFinished(5000);
    m_daemon.reset();
}

bool TestHistory::remoteAndClone(const QString &station)
{
    int code = -1;
    git(m_dir->path(), {"init", "-q", "--bare", "fleet.git"}, &code);
    if (code != 0 || !startDaemon())
        return false;
    git(m_dir->path(),
        {"clone", "-q", QStringLiteral("git://127.0.0.1:%1/fleet.git").arg(m_port), station},
        &code);
    return code == 0;
}

void TestHistory::startWatchHistory(const QString &station)
{
    m_watch = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), path(QStringLiteral("bus")));
    m_watch->setProcessEnvironment(environment);
    m_watch->start(
        QStringLiteral(KVLCTL_PATH),
        {QStringLiteral("watch"), QStringLiteral("--history"), station, QStringLiteral("--json")});
}

int TestHistory::watchEvents(const QString &step, const QString &result, const QString &serial)
{
    if (m_watch)
        m_watchOut += m_watch->readAllStandardOutput();
    int count = 0;
    for (const QByteArray &line : m_watchOut.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        count += event[QStringLiteral("step")] == step &&
                 event[QStringLiteral("result")] == result &&
                 (serial.isEmpty() || event[QStringLiteral("serialNumber")] == serial);
    }
    return count;
}

bool TestHistory::waitForWatch(const QString &step, const QString &result, int count,
                               const QString &serial)
{
    for (int waited = 0; waited < 30000; waited += 50) {
        if (watchEvents(step, result, serial) >= count)
            return true;
        QTest::qWait(50);
    }
    qWarning().noquote() << m_watchOut << m_watch->readAllStandardError();
    return false;
}

// One station without a remote: a commit for each real change, the sighting on its own ref, the
// user's other work left alone, and the folder restores as a backup.
void TestHistory::commitsOnlyRealChanges()
{
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    const QString folder = repo + QStringLiteral("/KV-204871");
    Run run = kvlctl(QStringLiteral("bus"),
                     {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("KV-204871: first backup, 4 products"), run.out);
    QCOMPARE(git(repo, {"log", "--format=%an <%ae>|%(trailers:only,unfold)"}),
             QStringLiteral("kvlctl <kvlctl@%1>|Kvl-Serial: KV-204871\nKvl-Model: KVL-3\n"
                            "Kvl-Station: kvlctl <kvlctl@%1>")
                 .arg(QSysInfo::machineHostName()));
    const QDateTime committed =
        QDateTime::fromString(git(repo, {"log", "-1", "--format=%cI"}), Qt::ISODate);
    QVERIFY(qAbs(committed.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QVERIFY(!fileBytes(folder + QStringLiteral("/manifest.json")).contains("\"date\""));
    QCOMPARE(fileBytes(folder + QStringLiteral("/Wheat-14-slot1.txt")).left(3),
             QByteArray("P\r\n"));

    // The user's own work in the tree: staged, and never swept into a tester's commit.
    QVERIFY(writeBytes(repo + QStringLiteral("/notes.txt"), "mine\n"));
    git(repo, {"add", "notes.txt"});
    QTest::qWait(1100); // a later second for the sighting
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(run.out.trimmed(), QByteArray("KV-204871: no change"));
    QCOMPARE(git(repo, {"rev-list", "--count", "HEAD"}), QStringLiteral("1"));
    QCOMPARE(git(repo, {"status", "--porcelain"}), QStringLiteral("A  notes.txt"));
    const QString seen = git(repo, {"for-each-ref", "--format=%(refname)", "refs/kvl/seen/"});
    QVERIFY2(seen.startsWith(QLatin1String("refs/kvl/seen/kvlctl-")), qPrintable(seen));
    QCOMPARE(git(repo, {"rev-list", "--count", seen}), QStringLiteral("2"));
    QVERIFY(git(repo, {"cat-file", "blob", seen + ":KV-204871"}).contains("\"KVL-3\""));

    // A real change: one commit naming it, of the tester's folder only.
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    QVERIFY(writeBytes(path(QStringLiteral("rye.txt")), "P\r\n55\r\nRye 4\r\n9.5\r\n"));
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("send"), path(QStringLiteral("rye.txt")),
                                            QStringLiteral("--yes")})
                 .code,
             0);
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(git(repo, {"log", "-1", "--format=%s"}),
             QStringLiteral("KV-204871: \"Rye 4\" added, \"Wheat 14\" removed"));
    QCOMPARE(git(repo, {"log", "--format=%s", "--", "KV-204871/"}).count(QLatin1Char('\n')), 1);
    QCOMPARE(git(repo, {"status", "--porcelain"}), QStringLiteral("A  notes.txt"));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/Wheat-14-slot1.txt")));

    run =
        kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("--json")});
    QVERIFY2(run.code == 0, run.err);
    const QJsonArray changes =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("changes")).toArray();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0)[QStringLiteral("change")].toString(),
             QStringLiteral("\"Rye 4\" added, \"Wheat 14\" removed"));
    QCOMPARE(changes.at(1)[QStringLiteral("serialNumber")].toString(), QStringLiteral("KV-204871"));
    run = kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("KV-1")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QByteArray());

    // A serial number that reads as a path stays one folder inside the repository.
    QVERIFY(
        plugTester(QStringLiteral("odd"), {QStringLiteral("--serial"), QStringLiteral("../x")}));
    run = kvlctl(QStringLiteral("odd"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY(QFile::exists(repo + QStringLiteral("/%2E.%2Fx/manifest.json")));
    QVERIFY(!QFile::exists(path(QStringLiteral("x"))));
    QCOMPARE(git(repo, {"log", "-1", "--format=%(trailers:key=Kvl-Serial,valueonly)"}),
             QStringLiteral("../x"));

    // The folder is a backup: restore brings a deleted product back, and then nothing changed.
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("2"), QStringLiteral("--yes")})
                 .code,
             0);
    run =
        kvlctl(QStringLiteral("bus"), {QStringLiteral("restore"), folder, QStringLiteral("--yes")});
    QVERIFY2(run.code == 0, run.err);
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QCOMPARE(run.out.trimmed(), QByteArray("KV-204871: no change"));
}

// Two stations, one remote: at the same time, with the remote down for a while, and both
// backing up one tester, whose folder ends as the later backup with both commits kept.
void TestHistory::twoStationsShareARemote()
{
    QCOMPARE(git(m_dir->path(), {"init", "-q", "--bare", "fleet.git"}), QString());
    QVERIFY(startDaemon());
    const QString url = QStringLiteral("git://127.0.0.1:%1/fleet.git").arg(m_port);
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    for (const auto &[dir, who] :
         {std::pair{a, QStringLiteral("Station A")}, std::pair{b, QStringLiteral("Station B")}}) {
        int code = -1;
        git(m_dir->path(), {"clone", "-q", url, dir}, &code);
        QCOMPARE(code, 0);
        git(dir, {"config", "user.name", who});
        git(dir, {"config", "user.email", who.right(1).toLower() + QStringLiteral("@example.org")});
    }
    QVERIFY(
        plugTester(QStringLiteral("busA"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(
        plugTester(QStringLiteral("busB"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));

    // Both at once: whichever pushes second is refused, rebases and pushes again.
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), path(QStringLiteral("busA")));
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KVLCTL_PATH),
                {QStringLiteral("backup"), QStringLiteral("--history"), a});
    Run run =
        kvlctl(QStringLiteral("busB"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    QVERIFY(first.waitForFinished(30000));
    QVERIFY2(first.exitCode() == 0, first.readAllStandardError());
    QVERIFY2(run.code == 0, run.err);
    const QString remote = path(QStringLiteral("fleet.git"));
    QCOMPARE(git(remote, {"log", "--format=%s|%an", "master"}).split(QLatin1Char('\n')).size(), 2);
    QCOMPARE(git(remote, {"ls-tree", "--name-only", "master"}), QStringLiteral("KV-1\nKV-2"));
    const QString remoteHead = git(remote, {"rev-parse", "master"});

    // An unchanged tester: no commit, yet its sighting reaches the remote.
    run =
        kvlctl(QStringLiteral("busB"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.contains("KV-2: no change"), run.out);
    QCOMPARE(git(remote, {"rev-parse", "master"}), remoteHead);
    QCOMPARE(git(remote, {"for-each-ref", "--format=%(refname)", "refs/kvl/seen/"})
                 .split(QLatin1Char('\n'))
                 .size(),
             2);

    // One tester, KV-3, seen by both: B first while the remote is down, A a second later.
    QVERIFY(
        plugTester(QStringLiteral("busA3"), {QStringLiteral("--serial"), QStringLiteral("KV-3")}));
    QVERIFY(
        plugTester(QStringLiteral("busB3"), {QStringLiteral("--serial"), QStringLiteral("KV-3")}));
    QCOMPARE(kvlctl(QStringLiteral("busB3"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                              QStringLiteral("2"), QStringLiteral("--yes")})
                 .code,
             0);
    stopDaemon();
    run =
        kvlctl(QStringLiteral("busB3"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    // Recorded here, and not pushed: a failure all the same.
    QVERIFY2(run.code == 1, run.err);
    QVERIFY2(run.err.contains("Not pushed"), run.err);
    QVERIFY2(run.err.contains("Trying again"), run.err);
    QCOMPARE(git(remote, {"rev-parse", "master"}), remoteHead);
    QTest::qWait(1100);
    QVERIFY(startDaemon());
    run =
        kvlctl(QStringLiteral("busA3"), {QStringLiteral("backup"), QStringLiteral("--history"), a});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);

    // B's next push is refused, rebased over A's commit, and the folder set to A's later backup.
    run =
        kvlctl(QStringLiteral("busB"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QVERIFY2(run.err.contains("rebased"), run.err);
    const QStringList kv3 =
        git(remote, {"log", "--format=%an|%s", "master", "--", "KV-3/"}).split(QLatin1Char('\n'));
    QCOMPARE(kv3.size(), 3);
    QVERIFY2(kv3.at(0).startsWith(QLatin1String("Station B|KV-3: back to the later backup")),
             qPrintable(kv3.join('\n')));
    QVERIFY(kv3.filter(QStringLiteral("Station A|KV-3: first backup, 4 products")).size() == 1);
    QVERIFY(kv3.filter(QStringLiteral("Station B|KV-3: first backup, 3 products")).size() == 1);
    QCOMPARE(git(remote, {"rev-parse", "master:KV-3"}), git(a, {"rev-parse", "HEAD:KV-3"}));
    // Station A takes it all with a plain pull.
    int code = -1;
    git(a, {"pull", "-q", "--rebase"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(git(a, {"rev-parse", "HEAD"}), git(remote, {"rev-parse", "master"}));

    // Now the later backup is the one rebased: A changes KV-3 and pushes, B changes it a second
    // later without having fetched, and B's folder stays.
    for (const char *bus : {"busA3", "busB3"}) {
        QCOMPARE(kvlctl(QLatin1String(bus), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                             QStringLiteral("3"), QStringLiteral("--yes")})
                     .code,
                 0);
    }
    QVERIFY(writeBytes(path(QStringLiteral("oats.txt")), "P\r\n56\r\nOats 2\r\n9.5\r\n"));
    QCOMPARE(
        kvlctl(QStringLiteral("busB3"),
               {QStringLiteral("send"), path(QStringLiteral("oats.txt")), QStringLiteral("--yes")})
            .code,
        0);
    run =
        kvlctl(QStringLiteral("busA3"), {QStringLiteral("backup"), QStringLiteral("--history"), a});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QTest::qWait(1100);
    run =
        kvlctl(QStringLiteral("busB3"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QVERIFY2(run.err.contains("rebased"), run.err);
    QVERIFY2(!run.err.contains("set to the later backup"), run.err);
    QVERIFY(fileBytes(b + QStringLiteral("/KV-3/manifest.json")).contains("Oats 2"));
    QCOMPARE(git(remote, {"rev-parse", "master:KV-3"}), git(b, {"rev-parse", "HEAD:KV-3"}));
    QCOMPARE(git(remote, {"log", "--format=%s", "master", "--", "KV-3/"}).count(QLatin1Char('\n')),
             4);

    // Head office only reads: once kvlctl has opened its clone, a plain git pull brings every
    // station's sightings, and the report names them.
    const QString office = path(QStringLiteral("office"));
    git(m_dir->path(), {"clone", "-q", url, office}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(kvlctl(QStringLiteral("busA"), {QStringLiteral("history"), office}).code, 0);
    git(office, {"pull", "-q"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(git(office, {"for-each-ref", "--format=%(refname)", "refs/kvl/remote-seen/"})
                 .split(QLatin1Char('\n'))
                 .size(),
             2);
    run = kvlctl(QStringLiteral("busA"),
                 {QStringLiteral("report"), QStringLiteral("--history"), office});
    QVERIFY2(run.out.startsWith("3 testers: 0 in line, 0 drifted, 0 stale, 3 not compared\n"),
             run.out);
    QVERIFY2(run.out.contains("KV-3  KVL-3  seen ") && run.out.contains("by Station B <b@"),
             run.out);
}

// Four testers: one in line with the reference, one with a product removed, one with a
// product changed and twelve added, one not seen for long. The HTML opens in a real browser,
// on a laptop's and a phone's width.
void TestHistory::reportShowsTheFleet()
{
    const QString repo = path(QStringLiteral("fleet"));
    QVERIFY(
        plugTester(QStringLiteral("bus1"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(
        plugTester(QStringLiteral("bus2"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));
    QVERIFY(
        plugTester(QStringLiteral("bus10"), {QStringLiteral("--serial"), QStringLiteral("KV-10"),
                                             QStringLiteral("--slots"), QStringLiteral("20")}));
    QCOMPARE(kvlctl(QStringLiteral("bus2"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                             QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    const QString backup = path(QStringLiteral("KV-1-backup"));
    QVERIFY(kvlctl(QStringLiteral("bus1"), {QStringLiteral("backup"), backup}).code == 0);
    const QByteArray wheat = fileBytes(backup + QStringLiteral("/Wheat-14-slot1.txt"));
    QVERIFY(wheat.startsWith("P\r\n12\r\nWheat 14\r\n"));
    // KV-10 gets another Wheat 14 and twelve products the reference does not have.
    const QString more = path(QStringLiteral("more"));
    QVERIFY(QDir().mkpath(more));
    QVERIFY(writeBytes(more + QStringLiteral("/wheat.txt"),
                       QByteArray(wheat).replace("\r\n12\r\n", "\r\n13\r\n")));
    for (int i = 1; i <= 12; ++i) {
        const QByteArray name = "Grain " + QByteArray::number(i);
        QVERIFY(writeBytes(more + QStringLiteral("/grain%1.txt").arg(i),
                           QByteArray(wheat).replace("Wheat 14", name)));
    }
    Run run =
        kvlctl(QStringLiteral("bus10"), {QStringLiteral("sync"), more, QStringLiteral("--yes")});
    QVERIFY2(run.code == 0, run.err);
    for (const char *bus : {"bus1", "bus2", "bus10"}) {
        run = kvlctl(QLatin1String(bus),
                     {QStringLiteral("backup"), QStringLiteral("--history"), repo});
        QVERIFY2(run.code == 0, run.err);
    }
    // The reference: KV-1's products as plain PC files.
    const QString reference = path(QStringLiteral("season"));
    QVERIFY(QDir().mkpath(reference));
    for (const QString &name :
         QDir(repo + QStringLiteral("/KV-1")).entryList({QStringLiteral("*slot*.txt")}))
        QVERIFY(QFile::copy(repo + QStringLiteral("/KV-1/") + name,
                            reference + QLatin1Char('/') + name));
    // KV-9 was last backed up 40 days ago, by hand as a station would have.
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/KV-9")));
    for (const QString &name : QDir(repo + QStringLiteral("/KV-1")).entryList(QDir::Files))
        QVERIFY(QFile::copy(repo + QStringLiteral("/KV-1/") + name,
                            repo + QStringLiteral("/KV-9/") + name));
    QByteArray manifest = fileBytes(repo + QStringLiteral("/KV-9/manifest.json"));
    manifest.replace("\"KV-1\"", "\"KV-9\"");
    QFile::remove(repo + QStringLiteral("/KV-9/manifest.json"));
    QVERIFY(writeBytes(repo + QStringLiteral("/KV-9/manifest.json"), manifest));
    git(repo, {"add", "KV-9"});
    const QString old =
        QStringLiteral("@%1 +0000").arg(QDateTime::currentSecsSinceEpoch() - 40 * 86400);
    qputenv("GIT_AUTHOR_DATE", old.toUtf8());
    qputenv("GIT_COMMITTER_DATE", old.toUtf8());
    int code = -1;
    git(repo,
        {"-c", "user.name=Old", "-c", "user.email=old@example.org", "commit", "-q", "-m",
         "KV-9: first backup\n\nKvl-Serial: KV-9\nKvl-Model: KVL-3\nKvl-Station: Old"},
        &code);
    qunsetenv("GIT_AUTHOR_DATE");
    qunsetenv("GIT_COMMITTER_DATE");
    QCOMPARE(code, 0);

    // What needs doing first: the drifted ones, then the stale one, then the one in line.
    const QStringList order{QStringLiteral("KV-2"), QStringLiteral("KV-10"), QStringLiteral("KV-9"),
                            QStringLiteral("KV-1")};
    const QStringList report{QStringLiteral("report"),
                             QStringLiteral("--history"),
                             repo,
                             QStringLiteral("--reference"),
                             reference,
                             QStringLiteral("--stale"),
                             QStringLiteral("30")};
    run = kvlctl(QStringLiteral("bus1"), report);
    QVERIFY2(run.code == 0, run.err);
    const QList<QByteArray> text = run.out.split('\n');
    QVERIFY2(text.size() == 6 && text.at(0) == "4 testers: 1 in line, 2 drifted, 1 stale", run.out);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(text.at(i + 1).startsWith(order.at(i).toUtf8() + "  KVL-3  seen 20"), run.out);
    QVERIFY2(text.at(1).contains("just now) by ") &&
                 text.at(1).endsWith("drifted: \"Wheat 14\" removed"),
             run.out);
    QVERIFY2(text.at(2).contains("drifted: \"Wheat 14\" changed, \"Grain 1\" added, ") &&
                 text.at(2).count(" added") == 9 && text.at(2).endsWith(", and 3 more"),
             run.out);
    QVERIFY2(text.at(3).contains("(40 days ago)") && text.at(3).endsWith("in line  STALE"),
             run.out);

    run = kvlctl(QStringLiteral("bus1"), report + QStringList{"-o", path("fleet.csv")});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("4 testers: 1 in line, 2 drifted, 1 stale; written to "), run.out);
    const QList<QByteArray> csv = fileBytes(path(QStringLiteral("fleet.csv"))).split('\n');
    QCOMPARE(csv.size(), 6); // header, four rows, and the end of the last line
    QVERIFY(csv.at(0).startsWith("serial,model,last seen,"));
    for (int i = 0; i < 4; ++i)
        QVERIFY2(csv.at(i + 1).startsWith(order.at(i).toUtf8() + ",KVL-3,"), csv.at(i + 1));
    // Every name, each with its verb.
    QVERIFY2(csv.at(2).contains(",drifted,\"\"\"Wheat 14\"\" changed; \"\"Grain 1\"\" added;") &&
                 csv.at(2).count(" added") == 12 && !csv.at(2).contains("more"),
             csv.at(2));
    QVERIFY2(csv.at(3).contains(",in line,,stale,"), csv.at(3));

    run = kvlctl(QStringLiteral("bus1"), report + QStringList{"-o", path("fleet.json")});
    QVERIFY2(run.code == 0, run.err);
    const QJsonObject json = QJsonDocument::fromJson(fileBytes(path("fleet.json"))).object();
    QCOMPARE(json[QStringLiteral("summary")][QStringLiteral("drifted")].toInt(), 2);
    const QJsonArray testers = json[QStringLiteral("testers")].toArray();
    QCOMPARE(testers.size(), 4);
    QCOMPARE(testers.at(1)[QStringLiteral("serialNumber")].toString(), QStringLiteral("KV-10"));
    const QJsonArray differences = testers.at(1)[QStringLiteral("differences")].toArray();
    QStringList found;
    for (const QJsonValue &difference : differences)
        found << QStringList{difference[QStringLiteral("verb")].toString(),
                             difference[QStringLiteral("kind")].toString(),
                             difference[QStringLiteral("name")].toString()}
                     .join(QLatin1Char('/'));
    QStringList expected{QStringLiteral("changed/product/Wheat 14")};
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("added/product/Grain %1").arg(i);
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);

    const QString html = path(QStringLiteral("fleet.html"));
    run = kvlctl(QStringLiteral("bus1"), report + QStringList{"-o", html});
    QVERIFY2(run.code == 0, run.err);
    const QByteArray page = fileBytes(html);
    QVERIFY(!page.contains("<script") && !page.contains("http") && !page.contains("<link"));

    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/deps.sh installs it)");
    const auto browse = [&](const QStringList &what) {
        QTemporaryDir profile;
        QProcess browser;
        browser.setStandardErrorFile(QProcess::nullDevice());
        browser.start(chromium,
                      QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                  "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + profile.path()} +
                          what + QStringList{QUrl::fromLocalFile(html).toString()});
        if (!browser.waitForFinished(90000)) {
            browser.kill();
            browser.waitForFinished(5000);
            return QByteArray();
        }
        return browser.readAllStandardOutput();
    };
    const QByteArray dom = browse({QStringLiteral("--dump-dom")});
    QStringList rows;
    QRegularExpression rowPattern(QStringLiteral("<tr class=\"tester\" data-serial=\"([^\"]*)\""));
    for (const QRegularExpressionMatch &match : rowPattern.globalMatch(QString::fromUtf8(dom)))
        rows << match.captured(1);
    QCOMPARE(rows, order);
    QVERIFY(dom.contains("data-serial=\"KV-1\" data-status=\"in line\">"));
    QVERIFY(dom.contains("data-serial=\"KV-2\" data-status=\"drifted\">"));
    QVERIFY(dom.contains("data-serial=\"KV-9\" data-status=\"in line\" data-stale=\"stale\">"));
    // KV-10's thirteen differences: ten shown, then the count of the rest.
    const QByteArray kv10 = dom.mid(dom.indexOf("data-serial=\"KV-10\""));
    const QByteArray kv10Row = kv10.left(kv10.indexOf("</tr>"));
    QCOMPARE(kv10Row.count("<li class=\"difference\">"), 10);
    QVERIFY2(kv10Row.contains("<li class=\"more\">and 3 more</li>"), kv10Row);
    QVERIFY2(kv10Row.contains("\"Wheat 14\" <b>changed</b>"), kv10Row);
    QVERIFY(!dom.contains(" missing") && !dom.contains(" extra"));
    // The summary bar's parts, and the chart: thirty days, the three backed up just now in the
    // last of them (or the one before, just after midnight), KV-9's backup too old to count.
    QMap<QString, int> parts;
    QRegularExpression partPattern(
        QStringLiteral("<rect class=\"part\" data-group=\"([^\"]*)\" data-testers=\"(\\d+)\""));
    for (const QRegularExpressionMatch &match : partPattern.globalMatch(QString::fromUtf8(dom)))
        parts.insert(match.captured(1), match.captured(2).toInt());
    QCOMPARE(parts, (QMap<QString, int>{{"drifted", 2}, {"stale", 1}, {"in line", 1}}));
    QList<int> days;
    QRegularExpression dayPattern(
        QStringLiteral("<rect class=\"day\" data-day=\"[-0-9]{10}\" data-testers=\"(\\d+)\""));
    for (const QRegularExpressionMatch &match : dayPattern.globalMatch(QString::fromUtf8(dom)))
        days << match.captured(1).toInt();
    QCOMPARE(days.size(), 30);
    QVERIFY2(days.at(28) + days.at(29) == 3 && std::accumulate(days.cbegin(), days.cend(), 0) == 3,
             qPrintable(QString::number(days.at(29))));
    for (const QString &size : {QStringLiteral("1280,800"), QStringLiteral("390,844")}) {
        const QString shot = path(QStringLiteral("shot.png"));
        QFile::remove(shot);
        browse({QStringLiteral("--window-size=") + size, QStringLiteral("--screenshot=") + shot});
        const QImage image(shot);
        QVERIFY2(!image.isNull(), qPrintable(size));
        // Not blank: a good part of the page is ink or coloured boxes.
        int marked = 0;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                marked += image.pixel(x, y) != image.pixel(0, 0);
        }
        const int samples = (image.height() / 4) * (image.width() / 4);
        QVERIFY2(
            marked > samples / 50,
            qPrintable(QStringLiteral("%1: %2 of %3 marked").arg(size).arg(marked).arg(samples)));
    }
}

// watch commits each tester as it comes and pushes in the background: with the remote down it
// keeps handling testers, and once the remote is back one push carries every commit.
void TestHistory::watchCommitsAndPushesLater()
{
    const QString station = path(QStringLiteral("station"));
    QVERIFY(remoteAndClone(station));
    const QString remote = path(QStringLiteral("fleet.git"));
    for (const char *serial : {"KV-1", "KV-2"})
        QVERIFY(
            plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QLatin1String(serial)}));
    startWatchHistory(station);
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("committed"), 2));
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("ok"), 1));
    // Both commits end on the remote, whether one push or two carried them.
    QTRY_COMPARE_WITH_TIMEOUT(git(remote, {"ls-tree", "--name-only", "master"}),
                              QStringLiteral("KV-1\nKV-2"), 10000);

    // The remote goes down and hangs: it takes connections and never answers. A new tester is
    // committed and its push hangs, yet the next tester, an unchanged KV-1, is handled meanwhile.
    stopDaemon();
    const QString remoteHead = git(remote, {"rev-parse", "master"});
    QTcpServer hanging;
    QVERIFY(hanging.listen(QHostAddress::LocalHost, m_port));
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-3")}));
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("committed"), 1,
                         QStringLiteral("KV-3")));
    QTRY_VERIFY_WITH_TIMEOUT(hanging.hasPendingConnections(), 10000);
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(
        waitForWatch(QStringLiteral("release"), QStringLiteral("ok"), 2, QStringLiteral("KV-1")));
    QCOMPARE(watchEvents(QStringLiteral("push"), QStringLiteral("failed")), 0);
    // The remote drops the connection: the push fails, and KV-1's sighting is kept without a
    // commit.
    hanging.close();
    while (QTcpSocket *socket = hanging.nextPendingConnection())
        delete socket;
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("failed"), 1));
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("unchanged"), 1,
                         QStringLiteral("KV-1")));
    QCOMPARE(git(station, {"rev-list", "--count", "HEAD", "--", "KV-1/"}), QStringLiteral("1"));
    QCOMPARE(git(station, {"rev-list", "--count", "HEAD"}), QStringLiteral("3"));
    QCOMPARE(git(remote, {"rev-parse", "master"}), remoteHead);

    // Back up: a later try pushes the commit made while it was down.
    const int pushedBefore = watchEvents(QStringLiteral("push"), QStringLiteral("ok"));
    QVERIFY(startDaemon());
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("ok"), pushedBefore + 1));
    QCOMPARE(git(remote, {"rev-parse", "master"}), git(station, {"rev-parse", "HEAD"}));
    QCOMPARE(git(remote, {"ls-tree", "--name-only", "master"}), QStringLiteral("KV-1\nKV-2\nKV-3"));
    // The sighting of the unchanged KV-1 went along.
    const QString seen = git(remote, {"for-each-ref", "--format=%(refname)", "refs/kvl/seen/"});
    QCOMPARE(git(remote, {"rev-parse", seen}), git(station, {"rev-parse", seen}));

    m_watch->terminate();
    QVERIFY(m_watch->waitForFinished(30000));
    QCOMPARE(m_watch->exitCode(), 0);
}

// A stop while the remote hangs waits for that push alone: once it fails, the commit that waited
// behind it is made and kept for the next run, and the remote is not waited on a second time.
void TestHistory::stopWithAHungRemoteKeepsTheCommits()
{
    const QString station = path(QStringLiteral("station"));
    QVERIFY(remoteAndClone(station));
    stopDaemon();
    QTcpServer hanging;
    QVERIFY(hanging.listen(QHostAddress::LocalHost, m_port));
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    startWatchHistory(station);
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("committed"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(hanging.hasPendingConnections(), 10000);
    QTcpSocket *first = hanging.nextPendingConnection();
    // KV-2 is backed up while the push hangs; its commit waits for the push.
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));
    QVERIFY(
        waitForWatch(QStringLiteral("release"), QStringLiteral("ok"), 1, QStringLiteral("KV-2")));

    // The remote now drops every connection: the push fails after its own tries, and the
    // stop pushes no more.
    m_watch->terminate();
    QTest::qWait(500);
    delete first;
    for (int waited = 0; m_watch->state() != QProcess::NotRunning && waited < 30000; waited += 50) {
        while (QTcpSocket *socket = hanging.nextPendingConnection())
            delete socket;
        QTest::qWait(50);
    }
    QCOMPARE(m_watch->state(), QProcess::NotRunning);
    QCOMPARE(watchEvents(QStringLiteral("push"), QStringLiteral("failed")), 1);
    QCOMPARE(watchEvents(QStringLiteral("history"), QStringLiteral("committed")), 2);
    QCOMPARE(git(station, {"ls-tree", "--name-only", "HEAD"}), QStringLiteral("KV-1\nKV-2"));
    QVERIFY2(m_watchOut.contains("The commits stay here, and the next push carries them."),
             m_watchOut);
}

// restore --at takes the tester's folder as it was at a commit or a date; a second run writes
// nothing. A point before the tester's first backup is refused before anything is sent.
void TestHistory::restoreAtAnEarlierPoint()
{
    const QString reports = path(QStringLiteral("reports.log"));
    QVERIFY(plugTester(QStringLiteral("bus"), {QStringLiteral("--log-reports"), reports}));
    const QString repo = path(QStringLiteral("fleet"));
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--history"), repo};
    QCOMPARE(kvlctl(QStringLiteral("bus"), backup).code, 0);
    const QString first = git(repo, {"rev-parse", "HEAD"});
    const QString firstDate = git(repo, {"log", "-1", "--format=%cI"});
    QTest::qWait(1100); // the second backup a later second
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    QCOMPARE(kvlctl(QStringLiteral("bus"), backup).code, 0);
    QCOMPARE(git(repo, {"rev-list", "--count", "HEAD"}), QStringLiteral("2"));

    // Write reports start with their write code, every request with 01.
    const auto writes = [&reports] {
        int count = 0;
        for (const QByteArray &line : fileBytes(reports).split('\n'))
            count += !line.isEmpty() && !line.startsWith("01");
        return count;
    };
    const auto restoreAt = [&](const QString &at) {
        return kvlctl(QStringLiteral("bus"),
                      {QStringLiteral("restore"), QStringLiteral("--history"), repo,
                       QStringLiteral("--at"), at, QStringLiteral("--yes")});
    };
    int before = writes();
    Run run = restoreAt(first);
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("Restored 1 file from "), run.out);
    QCOMPARE(writes(), before + 1); // Wheat alone
    before = writes();
    run = restoreAt(first);
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("Restored 0 files"), run.out);
    QCOMPARE(writes(), before);
    // The same point named by the date of its backup.
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    before = writes();
    run = restoreAt(firstDate);
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("Restored 1 file from "), run.out);
    QCOMPARE(writes(), before + 1);
    before = writes();
    // The tester is back as it was at the first backup.
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), path("again")});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(git(path("again"), {"rev-parse", "HEAD:KV-204871"}),
             git(repo, {"rev-parse", first + ":KV-204871"}));

    // Before the first backup, or no point at all: refused, nothing sent.
    for (const QString &at : {QStringLiteral("2001-01-01"), QStringLiteral("no-such-commit")}) {
        run = restoreAt(at);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("Nothing was sent."), run.err);
    }
    QCOMPARE(writes(), before);
}

void TestHistory::aTesterFolderItCannotUseFails_data()
{
    QTest::addColumn<bool>("watch");
    QTest::addColumn<bool>("subfolder"); // else the tester's folder is a file
    QTest::addColumn<QString>("says");
    QTest::newRow("backup, a file") << false << false << "is not a plain folder";
    QTest::newRow("backup, a subfolder") << false << true << "holds a folder";
    QTest::newRow("watch, a file") << true << false << "is not a plain folder";
    QTest::newRow("watch, a subfolder") << true << true << "holds a folder";
}

// The history refuses a tester's folder that holds anything but its files: the command fails,
// nothing is committed and what was there stays.
void TestHistory::aTesterFolderItCannotUseFails()
{
    QFETCH(bool, watch);
    QFETCH(bool, subfolder);
    QFETCH(QString, says);
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    int code = -1;
    git(m_dir->path(), {"init", "-q", "fleet"}, &code);
    QCOMPARE(code, 0);
    const QString folder = repo + QStringLiteral("/KV-204871");
    const QString kept = subfolder ? folder + QStringLiteral("/mine/notes.txt") : folder;
    QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
    QVERIFY(writeBytes(kept, "mine\n"));

    const Run run =
        kvlctl(QStringLiteral("bus"),
               watch ? QStringList{QStringLiteral("watch"), QStringLiteral("--history"), repo,
                                   QStringLiteral("--once"), QStringLiteral("--json")}
                     : QStringList{QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QCOMPARE(run.code, 1);
    if (watch) {
        bool said = false;
        for (const QByteArray &line : run.out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            said |= event[QStringLiteral("step")] == QStringLiteral("history") &&
                    event[QStringLiteral("result")] == QStringLiteral("failed") &&
                    event[QStringLiteral("message")].toString().contains(says);
        }
        QVERIFY2(said, run.out);
    } else {
        QVERIFY2(run.err.contains(says.toUtf8()), run.err);
    }
    git(repo, {"rev-parse", "-q", "--verify", "HEAD"}, &code);
    QVERIFY(code != 0);
    QCOMPARE(fileBytes(kept), QByteArray("mine\n"));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
