// kvlctl's git history end to end: the built program against kvl-tester-sim programs, the git
// program, and a remote served by git daemon on 127.0.0.1 to two station clones.
#include "tests/support/KvlctlRun.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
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
QString git(const QString &dir, const QStringList &arguments, int *code = nullptr,
            const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool done = process.waitForFinished(30000);
    if (code)
        *code = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A remote that takes connections and never answers. Neither it nor the connections it takes
// go to the programs the test starts later, so that closing them here closes them.
class HangingRemote : public QTcpServer
{
public:
    bool listenOn(quint16 port)
    {
        if (!listen(QHostAddress::LocalHost, port))
            return false;
        TestAccess::keepFromChildren(socketDescriptor());
        return true;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        TestAccess::keepFromChildren(descriptor);
        QTcpServer::incomingConnection(descriptor);
    }
};

// One file of a record written by hand: its path in the tree, its mode and bytes.
struct TreeFile
{
    QString path;
    QByteArray bytes;
    QByteArray mode = "100644";
};

// A record as another station (or a hand) would write it onto `ref`: git's own plumbing, dated
// `secondsSinceEpoch`, its tree `files` alone. The new commit, or empty.
QString writeRecord(const QString &repo, const QString &ref, const QList<TreeFile> &files,
                    qint64 secondsSinceEpoch, const QByteArray &message)
{
    const QByteArray who =
        "Someone <someone@example.org> " + QByteArray::number(secondsSinceEpoch) + " +0000\n";
    const QString parent = git(repo, {"rev-parse", "-q", "--verify", ref});
    QByteArray stream = "commit " + ref.toUtf8() + "\nmark :1\nauthor " + who + "committer " + who +
                        "data " + QByteArray::number(message.size()) + '\n' + message + '\n';
    if (!parent.isEmpty())
        stream += "from " + parent.toUtf8() + '\n';
    stream += "deleteall\n"; // the tree is these files alone
    for (const TreeFile &file : files)
        stream += "M " + file.mode + " inline " + file.path.toUtf8() + "\ndata " +
                  QByteArray::number(file.bytes.size()) + '\n' + file.bytes + '\n';
    stream += "\nget-mark :1\n";
    int code = -1;
    const QString out = git(repo, {"fast-import", "--quiet"}, &code, stream);
    return code == 0 ? out : QString();
}

// A tester's folder as the history keeps it, for `serial`, from a record's files of another
// folder: its manifest names `serial`.
QList<TreeFile> folderFor(const QString &repo, const QString &commit, const QString &from,
                          const QString &to, const QString &serial, const QString &fromSerial)
{
    QList<TreeFile> files;
    for (const QString &name : git(repo, {"ls-tree", "-z", "--name-only", commit + ":" + from})
                                   .split(QLatin1Char('\0'), Qt::SkipEmptyParts)) {
        QProcess show;
        show.setWorkingDirectory(repo);
        show.start(QStringLiteral("git"), {"cat-file", "blob", commit + ":" + from + "/" + name});
        show.waitForFinished(10000);
        QByteArray bytes = show.readAllStandardOutput();
        if (name == QLatin1String("manifest.json"))
            bytes.replace("\"" + fromSerial.toUtf8() + "\"", "\"" + serial.toUtf8() + "\"");
        files.append({to + QLatin1Char('/') + name, bytes});
    }
    return files;
}

QByteArray recordMessage(const QString &folder, const QString &what = QStringLiteral("by hand"))
{
    return (folder + QStringLiteral(": ") + what + QStringLiteral("\n\nKvl-Folder: ") + folder +
            QLatin1Char('\n'))
        .toUtf8();
}

QList<QJsonObject> historyRecords(const QByteArray &json)
{
    QList<QJsonObject> records;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(json).object().value(QStringLiteral("changes")).toArray())
        records << value.toObject();
    return records;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsOnlyRealChanges();
    void recordsAreOwnerOnly();
    void everySerialHasItsOwnRecord();
    void twoStationsShareARemote();
    void aFailedPushFailsTheCommand_data();
    void aFailedPushFailsTheCommand();
    void killAtEveryGitStepConverges_data();
    void killAtEveryGitStepConverges();
    void aLockOfAKilledGitIsMended();
    void twoStationsRaceWithoutLoss();
    void otherStationsRecordsAreOutsideInput();
    void reportShowsTheFleet();
    void watchCommitsAndPushesLater();
    void stopWithAHungRemoteKeepsTheCommits();
    void restoreAtAnEarlierPoint();
    void aFolderItDidNotMakeIsRefused_data();
    void aFolderItDidNotMakeIsRefused();
    void anOlderLayoutIsRefused();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    bool plugTester(const QString &bus, const QStringList &simArguments = {});
    Run kvlctl(const QString &bus, const QStringList &arguments)
    {
        return runOnBus(QStringLiteral(KVLCTL_PATH), path(bus), arguments);
    }
    // kvlctl with a git on PATH that kills kvlctl at its `stopAt`th call, before or after
    // running the real git; the calls it saw go to `calls`.
    Run kvlctlCutAt(const QString &bus, const QStringList &arguments, int stopAt, bool after,
                    int *calls);
    bool startDaemon();
    void stopDaemon();
    // A bare remote served by git daemon and one station's clone of it, at `station`.
    bool remoteAndClone(const QString &station);
    QString url() const { return QStringLiteral("git://127.0.0.1:%1/fleet.git").arg(m_port); }
    // kvlctl watch --history STATION --json on the bus "bus", as m_watch.
    void startWatchHistory(const QString &station);
    // watch's JSON lines so far with this step and result (and serial number, when given).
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

namespace {

// The station's name a history was given, and its records' ref.
QString stationOf(const QString &repo)
{
    return git(repo, {"config", "kvl.station"});
}

QString recordsRef(const QString &repo)
{
    return QStringLiteral("refs/heads/kvl/") + stationOf(repo);
}

// The commits a run said it recorded: "(commit 0123456789ab)".
QStringList saidCommitted(const QByteArray &out)
{
    QStringList commits;
    static const QRegularExpression said(QStringLiteral("\\(commit ([0-9a-f]{7,40})\\)"));
    for (auto it = said.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        commits << it.next().captured(1);
    return commits;
}

QStringList watchCommitted(const QByteArray &out)
{
    QStringList commits;
    for (const QByteArray &line : out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event[QStringLiteral("step")] == QStringLiteral("history") &&
            event[QStringLiteral("result")] == QStringLiteral("committed"))
            commits << event[QStringLiteral("commit")].toString().left(10);
    }
    return commits;
}

// Every commit of every station's ref on a remote, by id.
QStringList remoteRecords(const QString &remote)
{
    return git(remote, {"log", "--format=%H", "--branches=kvl/*"})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool holdsAll(const QStringList &all, const QStringList &starts)
{
    for (const QString &start : starts) {
        if (std::none_of(all.cbegin(), all.cend(),
                         [&start](const QString &id) { return id.startsWith(start); }))
            return false;
    }
    return true;
}

} // namespace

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
    for (const auto &sim : m_sims)
        TestAccess::endProgram(*sim);
    m_sims.clear();
    m_dir.reset();
}

bool TestHistory::plugTester(const QString &bus, const QStringList &simArguments)
{
    const QString busPath = path(bus);
    const auto plugged = [busPath] {
        // A socket on Linux, a file with the port on Windows.
        return QDir(busPath).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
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
    // git-daemon itself, not through `git daemon`: ended by force (as on Windows), git would
    // leave its git-daemon running.
    const QString daemon =
        QStandardPaths::findExecutable(QStringLiteral("git-daemon"), {git({}, {"--exec-path"})});
    if (daemon.isEmpty())
        return false;
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    m_daemon->setStandardErrorFile(QProcess::nullDevice());
    m_daemon->start(daemon, {QStringLiteral("--reuseaddr"), QStringLiteral("--export-all"),
                             QStringLiteral("--enable=receive-pack"),
                             QStringLiteral("--base-path=") + m_dir->path(),
                             QStringLiteral("--listen=127.0.0.1"),
                             QStringLiteral("--port=%1").arg(m_port), m_dir->path()});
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
    TestAccess::endServer(*m_daemon);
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

Run TestHistory::kvlctlCutAt(const QString &bus, const QStringList &arguments, int stopAt,
                             bool after, int *calls)
{
    const QString bin = path(QStringLiteral("cutgit"));
    const QString counter = path(QStringLiteral("cutgit.count"));
    QFile::remove(counter);
    if (!QFileInfo::exists(bin + QStringLiteral("/git"))) {
        QDir().mkpath(bin);
        const QByteArray script =
            "#!/bin/sh\n"
            "n=$(cat \"$CUT_COUNT\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$CUT_COUNT\"\n"
            "if [ \"$n\" = \"$CUT_AT\" ] && [ \"$CUT_AFTER\" = 0 ]; then kill -9 $PPID; exit 137; "
            "fi\n"
            "\"$CUT_GIT\" \"$@\"; status=$?\n"
            "if [ \"$n\" = \"$CUT_AT\" ]; then kill -9 $PPID; fi\n"
            "exit $status\n";
        writeBytes(bin + QStringLiteral("/git"), script);
        QFile::setPermissions(bin + QStringLiteral("/git"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), path(bus));
    environment.insert(QStringLiteral("PATH"),
                       bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("CUT_COUNT"), counter);
    environment.insert(QStringLiteral("CUT_AT"), QString::number(stopAt));
    environment.insert(QStringLiteral("CUT_AFTER"),
                       after ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("CUT_GIT"),
                       QStandardPaths::findExecutable(QStringLiteral("git")));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KVLCTL_PATH), arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    *calls = fileBytes(counter).trimmed().toInt();
    return run;
}

// One station without a remote: a record for each real change on the station's own ref, the
// sighting beside it, the work tree and the user's own work left alone.
void TestHistory::recordsOnlyRealChanges()
{
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    Run run = kvlctl(QStringLiteral("bus"),
                     {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.startsWith("KV-204871: first backup, 4 products"), run.out);
    const QString station = stationOf(repo);
    QVERIFY2(QRegularExpression(QStringLiteral("^station-[0-9a-f]{8}$")).match(station).hasMatch(),
             qPrintable(station));
    const QString ref = recordsRef(repo);
    const QString trailers = git(repo, {"log", "--format=%an|%(trailers:only,unfold)", ref});
    QVERIFY2(trailers.startsWith(
                 QStringLiteral("%1|Kvl-Folder: KV-204871\nKvl-Serial: KV-204871\nKvl-Model: "
                                "KVL-3\nKvl-Station: %1\nKvl-Change: added product \"")
                     .arg(station)),
             qPrintable(trailers));
    const QDateTime recorded =
        QDateTime::fromString(git(repo, {"log", "-1", "--format=%aI", ref}), Qt::ISODate);
    QVERIFY(qAbs(recorded.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QVERIFY(!git(repo, {"show", ref + ":KV-204871/manifest.json"}).contains("\"date\""));
    QVERIFY(git(repo, {"show", ref + ":KV-204871/Wheat-14-slot1.txt"}).startsWith("P\r\n"));
    QVERIFY(!QFileInfo::exists(repo + QStringLiteral("/KV-204871")));

    // The user's own work in the tree stays as it is; an unchanged tester makes no record, yet
    // its sighting moves. The name stays the station's.
    QVERIFY(writeBytes(repo + QStringLiteral("/notes.txt"), "mine\n"));
    git(repo, {"add", "notes.txt"});
    QTest::qWait(1100); // a later second for the sighting
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(run.out.trimmed(), QByteArray("KV-204871: no change"));
    QCOMPARE(stationOf(repo), station);
    QCOMPARE(git(repo, {"rev-list", "--count", ref}), QStringLiteral("1"));
    QCOMPARE(git(repo, {"status", "--porcelain"}), QStringLiteral("A  notes.txt"));
    const QString seen = QStringLiteral("refs/kvl/sightings/") + station;
    QCOMPARE(git(repo, {"rev-list", "--count", seen}), QStringLiteral("2"));
    QVERIFY(git(repo, {"cat-file", "blob", seen + ":KV-204871"}).contains("\"KVL-3\""));

    // A real change: one record naming it.
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    QVERIFY(writeBytes(path(QStringLiteral("rye.txt")), "P\r\n55\r\nRye 4\r\n9.5\r\n"));
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("send"), path(QStringLiteral("rye.txt")),
                                            QStringLiteral("--yes")})
                 .code,
             0);
    QTest::qWait(1100);
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(git(repo, {"log", "-1", "--format=%s", ref}),
             QStringLiteral("KV-204871: \"Rye 4\" added, \"Wheat 14\" removed"));
    QVERIFY(git(repo, {"rev-parse", "-q", "--verify", ref + ":KV-204871/Wheat-14-slot1.txt"})
                .isEmpty());

    // history lists both records with the commits restore --at takes; -n and --since pick.
    run =
        kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("--json")});
    QVERIFY2(run.code == 0, run.err);
    const QList<QJsonObject> records = historyRecords(run.out);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0)[QStringLiteral("change")].toString(),
             QStringLiteral("\"Rye 4\" added, \"Wheat 14\" removed"));
    // The same for programs, and the first backup's every file added.
    const auto difference = [](const char *verb, const char *kind, const char *name = nullptr) {
        QJsonObject object{{QStringLiteral("verb"), QLatin1String(verb)},
                           {QStringLiteral("kind"), QLatin1String(kind)}};
        if (name)
            object.insert(QStringLiteral("name"), QString::fromUtf8(name));
        return object;
    };
    QCOMPARE(records.at(0)[QStringLiteral("changes")].toArray(),
             (QJsonArray{difference("added", "product", "Rye 4"),
                         difference("removed", "product", "Wheat 14")}));
    const QJsonArray first = records.at(1)[QStringLiteral("changes")].toArray();
    QVERIFY2(first.size() > 4 && first.contains(difference("added", "product", "Wheat 14")),
             QJsonDocument(first).toJson());
    for (const QJsonValue &each : first)
        QCOMPARE(each[QStringLiteral("verb")].toString(), QStringLiteral("added"));
    QCOMPARE(records.at(0)[QStringLiteral("commit")].toString(), git(repo, {"rev-parse", ref}));
    QCOMPARE(records.at(1)[QStringLiteral("station")].toString(), station);
    run = kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo});
    QVERIFY2(run.out.startsWith(git(repo, {"rev-parse", "--short=12", ref}).toUtf8() + "  "),
             run.out);
    QCOMPARE(run.out.count('\n'), 2);
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("history"), repo, QStringLiteral("-n"), QStringLiteral("1")});
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY(run.out.contains("Rye 4"));
    const QString secondTime = records.at(0)[QStringLiteral("time")].toString();
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("history"), repo, QStringLiteral("--since"), secondTime});
    QCOMPARE(run.out.count('\n'), 1);
    run = kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("--since"),
                                         QStringLiteral("2001-01-01")});
    QCOMPARE(run.out.count('\n'), 2);
    for (const QStringList &bad : {QStringList{"-n", "0"}, QStringList{"--since", "soon"}})
        QCOMPARE(
            kvlctl(QStringLiteral("bus"), QStringList{QStringLiteral("history"), repo} + bad).code,
            2);
    run = kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("KV-1")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QByteArray());
}

// The history's folders and the objects of a record are the owner's only, whatever the umask.
void TestHistory::recordsAreOwnerOnly()
{
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    const Run run = kvlctl(QStringLiteral("bus"),
                           {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(QFileInfo(repo).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QCOMPARE(QFileInfo(repo + QStringLiteral("/.git")).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther),
             0);
    int objects = 0;
    for (QDirIterator it(repo + QStringLiteral("/.git/objects"), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); ++objects) {
        const QFileInfo file(it.next());
        QVERIFY2((file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther)) ==
                     0,
                 qPrintable(file.filePath()));
    }
    QVERIFY(objects > 0);
}

// Serial numbers that a path, git's message cleanup or a trimmed trailer would have taken for
// something else: each gets its own folder and its own line in history and report.
void TestHistory::everySerialHasItsOwnRecord()
{
    const QString repo = path(QStringLiteral("fleet"));
    const QStringList serials{QStringLiteral("../x"),  QStringLiteral("reference"),
                              QStringLiteral(" KV-1"), QStringLiteral("KV-1 "),
                              QStringLiteral("KV-1"),  QStringLiteral("KV-1\x7f"),
                              QStringLiteral("#KV-1"), QStringLiteral("%KV")};
    for (int i = 0; i < serials.size(); ++i) {
        const QString bus = QStringLiteral("bus%1").arg(i);
        QVERIFY(plugTester(bus, {QStringLiteral("--serial"), serials.at(i)}));
        const Run run = kvlctl(bus, {QStringLiteral("backup"), QStringLiteral("--history"), repo});
        QVERIFY2(run.code == 0, run.err);
    }
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("x"))));
    QCOMPARE(QDir(repo).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".git"});
    Run run =
        kvlctl(QStringLiteral("bus0"), {QStringLiteral("history"), repo, QStringLiteral("--json")});
    QVERIFY2(run.code == 0, run.err);
    QStringList listed;
    for (const QJsonObject &record : historyRecords(run.out)) {
        listed << record[QStringLiteral("serialNumber")].toString();
        QVERIFY2(record[QStringLiteral("change")].toString() ==
                     QLatin1String("first backup, 4 products"),
                 qPrintable(record[QStringLiteral("change")].toString()));
    }
    listed.sort();
    QStringList expected = serials;
    expected.sort();
    QCOMPARE(listed, expected);
    for (const QString &serial : serials) {
        run = kvlctl(QStringLiteral("bus0"),
                     {QStringLiteral("history"), repo, serial, QStringLiteral("--json")});
        QCOMPARE(historyRecords(run.out).size(), 1);
    }
    run = kvlctl(QStringLiteral("bus0"), {QStringLiteral("report"), QStringLiteral("--history"),
                                          repo, QStringLiteral("--json")});
    QVERIFY2(run.code == 0, run.err);
    const QJsonArray rows =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("testers")).toArray();
    QCOMPARE(rows.size(), serials.size());
    for (const QJsonValue &row : rows) {
        QVERIFY(serials.contains(row[QStringLiteral("serialNumber")].toString()));
        QVERIFY2(!row[QStringLiteral("lastChange")].toString().isEmpty(),
                 qPrintable(row[QStringLiteral("serialNumber")].toString()));
        QCOMPARE(row[QStringLiteral("lastChangeCommit")].toString().size(), 40);
    }
}

// Two stations, one remote: each pushes its own ref only, at the same time or not, with the
// remote down for a while; the fleet view takes each tester's latest over both, and a station
// that takes another's name is refused loudly.
void TestHistory::twoStationsShareARemote()
{
    QCOMPARE(git(m_dir->path(), {"init", "-q", "--bare", "fleet.git"}), QString());
    QVERIFY(startDaemon());
    const QString remote = path(QStringLiteral("fleet.git"));
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    for (const QString &dir : {a, b}) {
        int code = -1;
        git(m_dir->path(), {"clone", "-q", url(), dir}, &code);
        QCOMPARE(code, 0);
    }
    QVERIFY(
        plugTester(QStringLiteral("busA"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(
        plugTester(QStringLiteral("busB"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));

    // Both at once: neither needs the other's records.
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
    QVERIFY(stationOf(a) != stationOf(b));
    QStringList stations{recordsRef(a), recordsRef(b)};
    stations.sort();
    QCOMPARE(git(remote, {"for-each-ref", "--format=%(refname)", "refs/heads/"}),
             stations.join(QLatin1Char('\n')));
    QCOMPARE(git(remote, {"ls-tree", "--name-only", recordsRef(a)}), QStringLiteral("KV-1"));
    QCOMPARE(git(remote, {"ls-tree", "--name-only", recordsRef(b)}), QStringLiteral("KV-2"));

    // One tester, KV-3, seen by both: B first while the remote is down (its record stays, the
    // command fails), A a second later; B's next run pushes what waited.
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
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("The commits stay here"), run.err);
    const QStringList waiting = saidCommitted(run.out);
    QCOMPARE(waiting.size(), 1);
    QTest::qWait(1100);
    QVERIFY(startDaemon());
    run =
        kvlctl(QStringLiteral("busA3"), {QStringLiteral("backup"), QStringLiteral("--history"), a});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    const QStringList later = saidCommitted(run.out);
    run =
        kvlctl(QStringLiteral("busB"), {QStringLiteral("backup"), QStringLiteral("--history"), b});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QVERIFY(holdsAll(remoteRecords(remote), waiting + later));
    QCOMPARE(git(remote, {"rev-list", "--count", recordsRef(b)}), QStringLiteral("2"));

    // Head office only reads: a fresh clone's report and history show every station, each
    // tester's latest (KV-3: A's, the later) with the commit restore --at takes.
    const QString office = path(QStringLiteral("office"));
    int code = -1;
    git(m_dir->path(), {"clone", "-q", url(), office}, &code);
    QCOMPARE(code, 0);
    run = kvlctl(QStringLiteral("busA"), {QStringLiteral("history"), office, QStringLiteral("KV-3"),
                                          QStringLiteral("--json")});
    QVERIFY2(run.code == 0, run.err);
    const QList<QJsonObject> kv3 = historyRecords(run.out);
    QCOMPARE(kv3.size(), 2);
    QCOMPARE(kv3.at(0)[QStringLiteral("station")].toString(), stationOf(a));
    QVERIFY(kv3.at(0)[QStringLiteral("commit")].toString().startsWith(later.value(0)));
    QCOMPARE(kv3.at(1)[QStringLiteral("station")].toString(), stationOf(b));
    git(office, {"fetch", "-q"}, &code); // the sightings, now that kvlctl named their refs
    QCOMPARE(code, 0);
    run = kvlctl(QStringLiteral("busA"),
                 {QStringLiteral("report"), QStringLiteral("--history"), office});
    QVERIFY2(run.out.startsWith("3 testers: 0 in line, 0 drifted, 0 stale, 3 not compared\n"),
             run.out);
    QVERIFY2(run.out.contains(QStringLiteral("KV-3  KVL-3  seen ").toUtf8()) &&
                 run.out.contains(("at " + later.value(0)).toUtf8()),
             run.out);
    QVERIFY2(run.out.contains(("KV-2  KVL-3  seen ")) &&
                 run.out.contains(("by " + stationOf(b)).toUtf8()),
             run.out);

    // A third station that takes A's name: its push is refused, loudly, and A's records stay.
    const QString c = path(QStringLiteral("c"));
    git(m_dir->path(), {"clone", "-q", url(), c}, &code);
    git(c, {"config", "kvl.station", stationOf(a)});
    QVERIFY(
        plugTester(QStringLiteral("busC"), {QStringLiteral("--serial"), QStringLiteral("KV-4")}));
    const QString aTip = git(remote, {"rev-parse", recordsRef(a)});
    run =
        kvlctl(QStringLiteral("busC"), {QStringLiteral("backup"), QStringLiteral("--history"), c});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("two stations use one name"), run.err);
    QVERIFY2(run.err.contains("[rejected]"), run.err); // and what git said
    QCOMPARE(git(remote, {"rev-parse", recordsRef(a)}), aTip);
    // The station keeps why, for the doctor; a push that goes through clears it.
    const QString kept = c + QStringLiteral("/.git/kvl-push-failure");
    QVERIFY2(fileBytes(kept).split('\n').value(0).endsWith(" name-taken"), fileBytes(kept));
    QVERIFY(fileBytes(kept).contains("two stations use one name"));
    git(c, {"config", "kvl.station", "station-c"});
    run =
        kvlctl(QStringLiteral("busC"), {QStringLiteral("backup"), QStringLiteral("--history"), c});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY(!QFileInfo::exists(kept));
}

void TestHistory::aFailedPushFailsTheCommand_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("says");
    QTest::newRow("a hook refuses") << "hook"
                                    << "first line of the hook\nsecond line of the hook";
    QTest::newRow("a remote that never answers") << "hang"
                                                 << "took too long";
}

// A push that fails is a failure, with everything git said; the record stays, and the next run
// pushes it. A remote that never answers is given up at the push's bound.
void TestHistory::aFailedPushFailsTheCommand()
{
    QFETCH(QString, remote);
    QFETCH(QString, says);
    const QString station = path(QStringLiteral("station"));
    QVERIFY(remoteAndClone(station));
    git(station, {"config", "kvl.pushTimeout", "3"});
    const QString bare = path(QStringLiteral("fleet.git"));
    const QString hook = bare + QStringLiteral("/hooks/pre-receive");
    std::unique_ptr<HangingRemote> hanging;
    if (remote == QLatin1String("hook")) {
        QVERIFY(writeBytes(hook, "#!/bin/sh\necho 'first line of the hook' >&2\n"
                                 "echo 'second line of the hook' >&2\nexit 1\n"));
        QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        stopDaemon();
        hanging = std::make_unique<HangingRemote>();
        QVERIFY(hanging->listenOn(m_port));
    }
    QVERIFY(plugTester(QStringLiteral("bus")));
    QProcess backup;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), path(QStringLiteral("bus")));
    backup.setProcessEnvironment(environment);
    backup.start(QStringLiteral(KVLCTL_PATH),
                 {QStringLiteral("backup"), QStringLiteral("--history"), station});
    // The test's own event loop serves the listener, which takes the connection and says
    // nothing.
    QVERIFY(QTest::qWaitFor([&] { return backup.state() == QProcess::NotRunning; }, 30000));
    const QByteArray err = backup.readAllStandardError();
    QCOMPARE(backup.exitCode(), 1);
    for (const QString &line : says.split(QLatin1Char('\n')))
        QVERIFY2(err.contains(line.toUtf8()), err);
    const QStringList said = saidCommitted(backup.readAllStandardOutput());
    QCOMPARE(said.size(), 1);
    QVERIFY(git(bare, {"for-each-ref"}).isEmpty());
    if (!hanging) {
        // watch --once fails the same way, its event with every line git said.
        const Run watched = kvlctl(QStringLiteral("bus"),
                                   {QStringLiteral("watch"), QStringLiteral("--history"), station,
                                    QStringLiteral("--once"), QStringLiteral("--json")});
        QCOMPARE(watched.code, 1);
        QString failed;
        for (const QByteArray &line : watched.out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event[QStringLiteral("step")] == QStringLiteral("push") &&
                event[QStringLiteral("result")] == QStringLiteral("failed"))
                failed = event[QStringLiteral("message")].toString();
        }
        for (const QString &line : says.split(QLatin1Char('\n')))
            QVERIFY2(failed.contains(line), qPrintable(watched.out));
    }

    // Fixed: the next run pushes the record that waited.
    QFile::remove(hook);
    if (hanging) {
        hanging.reset();
        QVERIFY(startDaemon());
    }
    const Run run = kvlctl(QStringLiteral("bus"),
                           {QStringLiteral("backup"), QStringLiteral("--history"), station});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QVERIFY(holdsAll(remoteRecords(bare), said));
}

void TestHistory::killAtEveryGitStepConverges_data()
{
    QTest::addColumn<bool>("watch");
    QTest::addColumn<bool>("twoStations");
    QTest::newRow("backup, one station") << false << false;
    QTest::newRow("backup, two stations") << false << true;
    QTest::newRow("watch, one station") << true << false;
    QTest::newRow("watch, two stations") << true << true;
}

// kill -9 of kvlctl at each of its git steps, before and after git ran: every run converges on
// the next one, which records and pushes without help; every record said committed reaches
// the remote, no scratch folder stays, and a fresh clone's report shows each tester's latest.
void TestHistory::killAtEveryGitStepConverges()
{
    QFETCH(bool, watch);
    QFETCH(bool, twoStations);
    const QString a = path(QStringLiteral("a"));
    QVERIFY(remoteAndClone(a));
    const QString b = path(QStringLiteral("b"));
    int code = -1;
    git(m_dir->path(), {"clone", "-q", url(), b}, &code);
    QCOMPARE(code, 0);
    const QString remote = path(QStringLiteral("fleet.git"));
    QVERIFY(
        plugTester(QStringLiteral("busA"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(
        plugTester(QStringLiteral("busB"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    QVERIFY(writeBytes(path(QStringLiteral("rye.txt")), "P\r\n55\r\nRye 4\r\n9.5\r\n"));
    const auto command = [watch](const QString &repo) {
        return watch ? QStringList{QStringLiteral("watch"), QStringLiteral("--history"), repo,
                                   QStringLiteral("--once"), QStringLiteral("--json")}
                     : QStringList{QStringLiteral("backup"), QStringLiteral("--history"), repo};
    };
    QStringList committed;
    QMap<QString, bool> present; // Rye 4 on the tester of each bus
    QString last;                // the bus of the last backup
    int cuts = 0;
    for (int stopAt = 1;; ++stopAt) {
        bool reachedEnd = false;
        for (const bool after : {false, true}) {
            const bool second = twoStations && (stopAt + int(after)) % 2 == 1;
            const QString bus = second ? QStringLiteral("busB") : QStringLiteral("busA");
            const QString repo = second ? b : a;
            // A change of the tester before each cut run, so that there is a record to make.
            last = bus;
            const Run changed =
                present[bus] ? kvlctl(bus, {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("4"), QStringLiteral("--yes")})
                             : kvlctl(bus, {QStringLiteral("send"), path(QStringLiteral("rye.txt")),
                                            QStringLiteral("--yes")});
            present[bus] = !present[bus];
            QVERIFY2(changed.code == 0, changed.err);
            int calls = 0;
            const Run cut = kvlctlCutAt(bus, command(repo), stopAt, after, &calls);
            committed << (watch ? watchCommitted(cut.out) : saidCommitted(cut.out));
            if (calls < stopAt) {
                QVERIFY2(cut.code == 0, cut.err);
                reachedEnd = true;
                continue;
            }
            ++cuts;
            QCOMPARE(cut.code, -1); // killed
            // The next run, uncut, records and pushes without help.
            const Run next = kvlctl(bus, command(repo));
            QVERIFY2(next.code == 0, qPrintable(QStringLiteral("cut at git call %1 %2: %3 %4")
                                                    .arg(stopAt)
                                                    .arg(after ? "after" : "before")
                                                    .arg(QString::fromUtf8(next.err),
                                                         QString::fromUtf8(next.out))));
            committed << (watch ? watchCommitted(next.out) : saidCommitted(next.out));
            QVERIFY2(holdsAll(remoteRecords(remote), committed),
                     qPrintable(QStringLiteral("cut at git call %1").arg(stopAt)));
            QCOMPARE(git(repo, {"status", "--porcelain"}), QString());
            QVERIFY(QDir(repo + QStringLiteral("/.git"))
                        .entryList({QStringLiteral("kvl-backup-*")}, QDir::Dirs | QDir::Hidden)
                        .isEmpty());
        }
        if (reachedEnd)
            break;
        QVERIFY(stopAt < 60);
    }
    QVERIFY2(cuts >= 8, qPrintable(QString::number(cuts)));
    QVERIFY(!committed.isEmpty());

    // A fresh clone's report: KV-1 as the last backup left it.
    const QString office = path(QStringLiteral("office"));
    git(m_dir->path(), {"clone", "-q", url(), office}, &code);
    const Run report =
        kvlctl(QStringLiteral("busA"), {QStringLiteral("report"), QStringLiteral("--history"),
                                        office, QStringLiteral("--json")});
    QVERIFY2(report.code == 0, report.err);
    const QJsonArray rows =
        QJsonDocument::fromJson(report.out).object().value(QStringLiteral("testers")).toArray();
    QCOMPARE(rows.size(), 1);
    const Run newest =
        kvlctl(QStringLiteral("busA"), {QStringLiteral("history"), office, QStringLiteral("-n"),
                                        QStringLiteral("1"), QStringLiteral("--json")});
    QCOMPARE(rows.at(0)[QStringLiteral("lastChangeCommit")].toString(),
             historyRecords(newest.out).value(0)[QStringLiteral("commit")].toString());
    // Two stations may back up within one second; then the station's name says which is later.
    if (!twoStations)
        QCOMPARE(rows.at(0)[QStringLiteral("products")].toInt(), present[last] ? 5 : 4);
}

// A git killed while it wrote a ref leaves its lock file, and git refuses that ref while it
// stays: the next run removes those of this station's own refs and records and pushes; another
// station's is left alone, and a shared lock only once it is old.
void TestHistory::aLockOfAKilledGitIsMended()
{
    const QString repo = path(QStringLiteral("a"));
    QVERIFY(remoteAndClone(repo));
    QVERIFY(plugTester(QStringLiteral("bus")));
    Run run = kvlctl(QStringLiteral("bus"),
                     {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    const QString station = stationOf(repo);
    const QString gitDir = repo + QStringLiteral("/.git/");
    const QStringList own{recordsRef(repo) + QStringLiteral(".lock"),
                          QStringLiteral("refs/kvl/sightings/%1.lock").arg(station),
                          QStringLiteral("refs/remotes/origin/kvl/%1.lock").arg(station),
                          QStringLiteral("packed-refs.lock")};
    const QString others = QStringLiteral("refs/heads/kvl/station-other.lock");
    for (const QString &lock : own + QStringList{others, QStringLiteral("config.lock")}) {
        QVERIFY(QDir().mkpath(QFileInfo(gitDir + lock).path()));
        QVERIFY(writeBytes(gitDir + lock, "0123456789012345678901234567890123456789\n"));
    }
    QFile old(gitDir + QStringLiteral("packed-refs.lock"));
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                            QFileDevice::FileModificationTime));
    old.close();

    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    run = kvlctl(QStringLiteral("bus"),
                 {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0 && run.out.contains("Pushed"), run.err);
    QVERIFY2(run.err.contains("left by a git that was stopped"), run.err);
    const QStringList said = saidCommitted(run.out);
    QCOMPARE(said.size(), 1);
    QVERIFY(holdsAll(remoteRecords(path(QStringLiteral("fleet.git"))), said));
    for (const QString &lock : own)
        QVERIFY2(!QFileInfo::exists(gitDir + lock), qPrintable(lock));
    QVERIFY(QFileInfo::exists(gitDir + others));
    QVERIFY(QFileInfo::exists(gitDir + QStringLiteral("config.lock"))); // new: git may hold it
}

// Two stations back up the same testers at the same time, round after round: not one record
// said committed is lost, on the remote or in the fleet view.
void TestHistory::twoStationsRaceWithoutLoss()
{
    const QString a = path(QStringLiteral("a"));
    QVERIFY(remoteAndClone(a));
    const QString b = path(QStringLiteral("b"));
    int code = -1;
    git(m_dir->path(), {"clone", "-q", url(), b}, &code);
    QCOMPARE(code, 0);
    const QString remote = path(QStringLiteral("fleet.git"));
    const QStringList buses{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"),
                            QStringLiteral("b2")};
    for (const QString &bus : buses)
        QVERIFY(
            plugTester(bus, {QStringLiteral("--serial"), QStringLiteral("KV-") + bus.right(1)}));
    QVERIFY(writeBytes(path(QStringLiteral("rye.txt")), "P\r\n55\r\nRye 4\r\n9.5\r\n"));
    QStringList committed;
    constexpr int Rounds = KVL_HISTORY_RACE_ROUNDS;
    for (int round = 0; round < Rounds; ++round) {
        for (const QString &bus : buses) {
            const Run changed =
                round % 2 == 1
                    ? kvlctl(bus, {QStringLiteral("delete"), QStringLiteral("--slot"),
                                   QStringLiteral("4"), QStringLiteral("--yes")})
                    : kvlctl(bus, {QStringLiteral("send"), path(QStringLiteral("rye.txt")),
                                   QStringLiteral("--yes")});
            QVERIFY2(changed.code == 0, changed.err);
        }
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString &bus : buses) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KVL_HID_BUS"), path(bus));
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral(KVLCTL_PATH),
                           {QStringLiteral("backup"), QStringLiteral("--history"),
                            bus.startsWith(QLatin1Char('a')) ? a : b});
            runs.push_back(std::move(process));
        }
        for (const auto &process : runs) {
            QVERIFY(process->waitForFinished(60000));
            const QByteArray err = process->readAllStandardError();
            QVERIFY2(process->exitCode() == 0, err);
            const QStringList said = saidCommitted(process->readAllStandardOutput());
            QCOMPARE(said.size(), 1);
            committed << said;
        }
    }
    QCOMPARE(committed.size(), Rounds * buses.size());
    const QStringList onRemote = remoteRecords(remote);
    QCOMPARE(onRemote.size(), committed.size());
    QVERIFY(holdsAll(onRemote, committed));
    const QString office = path(QStringLiteral("office"));
    git(m_dir->path(), {"clone", "-q", url(), office}, &code);
    const Run listed =
        kvlctl(QStringLiteral("a1"), {QStringLiteral("history"), office, QStringLiteral("--json")});
    QCOMPARE(historyRecords(listed.out).size(), committed.size());
}

// Records fetched from another station are outside input: a link, a folder where a file
// belongs, a manifest that is no manifest, a commit that is no record. Each is skipped with a
// warning naming that station; the tester falls back to its last good record, and this
// station's own records are shown and made as ever.
void TestHistory::otherStationsRecordsAreOutsideInput()
{
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    const QString repo = path(QStringLiteral("fleet"));
    QCOMPARE(
        kvlctl(QStringLiteral("bus"), {QStringLiteral("backup"), QStringLiteral("--history"), repo})
            .code,
        0);
    const QString own = git(repo, {"rev-parse", recordsRef(repo)});
    // Another station's good record of KV-2, an hour ago, then bad ones after it.
    const QString other = QStringLiteral("refs/remotes/origin/kvl/rogue");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<TreeFile> kv2 = folderFor(repo, own, QStringLiteral("KV-1"), QStringLiteral("KV-2"),
                                    QStringLiteral("KV-2"), QStringLiteral("KV-1"));
    const QString good = writeRecord(repo, other, kv2, now - 3600, recordMessage("KV-2"));
    QVERIFY(!good.isEmpty());
    // Each bad record is KV-2's good folder with one part made bad.
    const auto with = [&kv2](const QString &file, const TreeFile &instead) {
        QList<TreeFile> files;
        for (const TreeFile &entry : kv2) {
            if (!entry.path.endsWith(file))
                files << entry;
        }
        return files << instead;
    };
    const QList<std::pair<const char *, QList<TreeFile>>> bad{
        {"a link", with(QStringLiteral("/Wheat-14-slot1.txt"),
                        {QStringLiteral("KV-2/Wheat-14-slot1.txt"), "/etc/passwd", "120000"})},
        {"a folder", with(QStringLiteral("/Wheat-14-slot1.txt"),
                          {QStringLiteral("KV-2/Wheat-14-slot1.txt/x"), "x"})},
        {"manifest", with(QStringLiteral("/manifest.json"),
                          {QStringLiteral("KV-2/manifest.json"), "{\"formatVersion\": 1,"})},
    };
    qint64 at = now - 3000;
    for (const auto &[what, files] : bad) {
        QVERIFY(!writeRecord(repo, other, files, at, recordMessage("KV-2", QLatin1String(what)))
                     .isEmpty());
        at += 60;
    }
    QVERIFY(!writeRecord(repo, other, {{QStringLiteral("notes.txt"), "x"}}, at, "no record\n")
                 .isEmpty());

    const Run report =
        kvlctl(QStringLiteral("bus"), {QStringLiteral("report"), QStringLiteral("--history"), repo,
                                       QStringLiteral("--json")});
    QVERIFY2(report.code == 0, report.err);
    QCOMPARE(report.err.count("station rogue"), 4);
    QVERIFY2(report.err.contains("a link") && report.err.contains("a folder") &&
                 report.err.contains("manifest") && report.err.contains("names no tester"),
             report.err);
    const QJsonArray rows =
        QJsonDocument::fromJson(report.out).object().value(QStringLiteral("testers")).toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1)[QStringLiteral("serialNumber")].toString(), QStringLiteral("KV-2"));
    QCOMPARE(rows.at(1)[QStringLiteral("lastChangeCommit")].toString(), good);
    QCOMPARE(rows.at(0)[QStringLiteral("lastChangeCommit")].toString(), own);

    // This station goes on recording, and restore --at refuses the link before anything is sent.
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    Run run = kvlctl(QStringLiteral("bus"),
                     {QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QVERIFY2(run.code == 0 && saidCommitted(run.out).size() == 1, run.err);
    // history lists the records as they were written; restore --at of a bad one refuses it
    // before anything is sent.
    run = kvlctl(QStringLiteral("bus"), {QStringLiteral("history"), repo, QStringLiteral("KV-2")});
    QVERIFY2(run.code == 0 && run.out.count('\n') == 4, run.out);
    QVERIFY(
        plugTester(QStringLiteral("bus2"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));
    const QString link = git(repo, {"rev-parse", other + "~2"});
    run = kvlctl(QStringLiteral("bus2"),
                 {QStringLiteral("restore"), QStringLiteral("--history"), repo,
                  QStringLiteral("--at"), link, QStringLiteral("--yes")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("not a plain file") && run.err.contains("Nothing was sent."),
             run.err);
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
    const QString own = git(repo, {"rev-parse", recordsRef(repo)});
    // The reference: KV-1's products as plain PC files.
    const QString reference = path(QStringLiteral("season"));
    QVERIFY(QDir().mkpath(reference));
    for (const TreeFile &file : folderFor(repo, own, QStringLiteral("KV-1"), reference,
                                          QStringLiteral("KV-1"), QStringLiteral("KV-1"))) {
        if (file.path.contains(QLatin1String("slot")))
            QVERIFY(writeBytes(file.path, file.bytes));
    }
    // KV-9 was last backed up 40 days ago, by another station.
    QVERIFY(!writeRecord(repo, QStringLiteral("refs/remotes/origin/kvl/old"),
                         folderFor(repo, own, QStringLiteral("KV-1"), QStringLiteral("KV-9"),
                                   QStringLiteral("KV-9"), QStringLiteral("KV-1")),
                         QDateTime::currentSecsSinceEpoch() - 40 * 86400, recordMessage("KV-9"))
                 .isEmpty());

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

// watch records each tester as it comes and pushes in the background: with the remote hung it
// keeps handling testers, and once the remote is back one push carries every record.
void TestHistory::watchCommitsAndPushesLater()
{
    const QString station = path(QStringLiteral("station"));
    QVERIFY(remoteAndClone(station));
    git(station, {"config", "kvl.station", "shop-floor"});
    const QString ref = QStringLiteral("refs/heads/kvl/shop-floor");
    const QString remote = path(QStringLiteral("fleet.git"));
    for (const char *serial : {"KV-1", "KV-2"})
        QVERIFY(
            plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QLatin1String(serial)}));
    startWatchHistory(station);
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("committed"), 2));
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("ok"), 1));
    // Both records end on the remote, whether one push or two carried them.
    QTRY_COMPARE_WITH_TIMEOUT(git(remote, {"ls-tree", "--name-only", ref}),
                              QStringLiteral("KV-1\nKV-2"), 10000);

    // The remote goes down and hangs: it takes connections and never answers. A new tester is
    // recorded and its push hangs, yet the next tester, an unchanged KV-1, is handled meanwhile.
    stopDaemon();
    const QString remoteHead = git(remote, {"rev-parse", ref});
    HangingRemote hanging;
    QVERIFY(hanging.listenOn(m_port));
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
    // record.
    hanging.close();
    while (QTcpSocket *socket = hanging.nextPendingConnection())
        delete socket;
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("failed"), 1));
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("unchanged"), 1,
                         QStringLiteral("KV-1")));
    QCOMPARE(git(station, {"rev-list", "--count", ref}), QStringLiteral("3"));
    QCOMPARE(git(remote, {"rev-parse", ref}), remoteHead);

    // Back up: a later try pushes the record made while it was down.
    const int pushedBefore = watchEvents(QStringLiteral("push"), QStringLiteral("ok"));
    QVERIFY(startDaemon());
    QVERIFY(waitForWatch(QStringLiteral("push"), QStringLiteral("ok"), pushedBefore + 1));
    QCOMPARE(git(remote, {"rev-parse", ref}), git(station, {"rev-parse", ref}));
    QCOMPARE(git(remote, {"ls-tree", "--name-only", ref}), QStringLiteral("KV-1\nKV-2\nKV-3"));
    // The sighting of the unchanged KV-1 went along.
    const QString seen = QStringLiteral("refs/kvl/sightings/shop-floor");
    QCOMPARE(git(remote, {"rev-parse", seen}), git(station, {"rev-parse", seen}));

    m_watch->terminate();
    QVERIFY(m_watch->waitForFinished(30000));
    QCOMPARE(m_watch->exitCode(), 0);
}

// A stop while the remote hangs waits for that push alone: once it fails, the record that
// waited behind it is made and kept for the next run, and the remote is not waited on again.
void TestHistory::stopWithAHungRemoteKeepsTheCommits()
{
    const QString station = path(QStringLiteral("station"));
    QVERIFY(remoteAndClone(station));
    stopDaemon();
    HangingRemote hanging;
    QVERIFY(hanging.listenOn(m_port));
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-1")}));
    startWatchHistory(station);
    QVERIFY(waitForWatch(QStringLiteral("history"), QStringLiteral("committed"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(hanging.hasPendingConnections(), 10000);
    QTcpSocket *first = hanging.nextPendingConnection();
    // KV-2 is backed up while the push hangs; its record waits for the push.
    QVERIFY(
        plugTester(QStringLiteral("bus"), {QStringLiteral("--serial"), QStringLiteral("KV-2")}));
    QVERIFY(
        waitForWatch(QStringLiteral("release"), QStringLiteral("ok"), 1, QStringLiteral("KV-2")));

    // The remote now drops every connection: the push fails, and the stop pushes no more.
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
    QCOMPARE(git(station, {"ls-tree", "--name-only", recordsRef(station)}),
             QStringLiteral("KV-1\nKV-2"));
    QVERIFY2(m_watchOut.contains("The commits stay here, and the next push carries them."),
             m_watchOut);
}

// restore --at takes the tester's folder as it was at a record or a date; a second run writes
// nothing. A point before the tester's first backup is refused before anything is sent.
void TestHistory::restoreAtAnEarlierPoint()
{
    const QString reports = path(QStringLiteral("reports.log"));
    QVERIFY(plugTester(QStringLiteral("bus"), {QStringLiteral("--log-reports"), reports}));
    const QString repo = path(QStringLiteral("fleet"));
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--history"), repo};
    QCOMPARE(kvlctl(QStringLiteral("bus"), backup).code, 0);
    const QString first = git(repo, {"rev-parse", recordsRef(repo)});
    const QString firstDate = git(repo, {"log", "-1", "--format=%aI", recordsRef(repo)});
    QTest::qWait(1100); // the second backup a later second
    QCOMPARE(kvlctl(QStringLiteral("bus"), {QStringLiteral("delete"), QStringLiteral("--slot"),
                                            QStringLiteral("1"), QStringLiteral("--yes")})
                 .code,
             0);
    QCOMPARE(kvlctl(QStringLiteral("bus"), backup).code, 0);
    QCOMPARE(git(repo, {"rev-list", "--count", recordsRef(repo)}), QStringLiteral("2"));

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
    Run run = restoreAt(first.left(12)); // as history shows it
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
    QCOMPARE(git(path("again"), {"rev-parse", recordsRef(path("again")) + ":KV-204871"}),
             git(repo, {"rev-parse", first + ":KV-204871"}));

    // Before the first backup, no point at all, a commit that is no record of it: refused,
    // nothing sent.
    const QString notes =
        writeRecord(repo, QStringLiteral("refs/heads/notes"),
                    {{QStringLiteral("KV-204871/x.txt"), "x"}}, 1700000000, "notes\n");
    for (const QString &at : {QStringLiteral("2001-01-01"), QStringLiteral("no-such-commit"),
                              QStringLiteral("--help"), notes}) {
        run = restoreAt(at);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("Nothing was sent."), run.err);
    }
    QCOMPARE(writes(), before);
}

void TestHistory::aFolderItDidNotMakeIsRefused_data()
{
    QTest::addColumn<bool>("watch");
    QTest::addColumn<QString>("kind");
    for (const bool watch : {false, true}) {
        const char *command = watch ? "watch" : "backup";
        QTest::addRow("%s, a file", command) << watch << "file";
        QTest::addRow("%s, no manifest", command) << watch << "no manifest";
        QTest::addRow("%s, another tester's", command) << watch << "another";
    }
}

// The station's own ref holds, where this tester's folder would be, something the history did
// not make for it (by hand, with git): the command fails, nothing is recorded, and it stays.
void TestHistory::aFolderItDidNotMakeIsRefused()
{
    QFETCH(bool, watch);
    QFETCH(QString, kind);
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    int code = -1;
    git(m_dir->path(), {"init", "-q", "fleet"}, &code);
    QCOMPARE(code, 0);
    git(repo, {"config", "kvl.station", "here"});
    const QString ref = QStringLiteral("refs/heads/kvl/here");
    const QList<TreeFile> files =
        kind == QLatin1String("file") ? QList<TreeFile>{{QStringLiteral("KV-204871"), "mine\n"}}
        : kind == QLatin1String("no manifest")
            ? QList<TreeFile>{{QStringLiteral("KV-204871/notes.txt"), "mine\n"}}
            : QList<TreeFile>{{QStringLiteral("KV-204871/manifest.json"),
                               "{\"formatVersion\":1,\"serialNumber\":\"KV-1\"}"}};
    const QString tip = writeRecord(repo, ref, files, 1700000000, "mine\n");
    QVERIFY(!tip.isEmpty());

    const Run run =
        kvlctl(QStringLiteral("bus"),
               watch ? QStringList{QStringLiteral("watch"), QStringLiteral("--history"), repo,
                                   QStringLiteral("--once"), QStringLiteral("--json")}
                     : QStringList{QStringLiteral("backup"), QStringLiteral("--history"), repo});
    QCOMPARE(run.code, 1);
    const QByteArray says = "is not a folder it made for the KVL KV-204871";
    if (watch) {
        bool said = false;
        for (const QByteArray &line : run.out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            said |= event[QStringLiteral("step")] == QStringLiteral("history") &&
                    event[QStringLiteral("result")] == QStringLiteral("failed") &&
                    event[QStringLiteral("message")].toString().contains(QLatin1String(says));
        }
        QVERIFY2(said, run.out);
    } else {
        QVERIFY2(run.err.contains(says), run.err);
    }
    QCOMPARE(git(repo, {"rev-parse", ref}), tip);
}

// A history of the layout before this one (one branch every station committed to) is refused
// with what to do, before the tester is touched; nothing is written to it.
void TestHistory::anOlderLayoutIsRefused()
{
    QVERIFY(plugTester(QStringLiteral("bus")));
    const QString repo = path(QStringLiteral("fleet"));
    int code = -1;
    git(m_dir->path(), {"init", "-q", "fleet"}, &code);
    QVERIFY(writeRecord(repo, QStringLiteral("refs/heads/master"),
                        {{QStringLiteral("KV-1/manifest.json"), "{}"}}, 1700000000,
                        "KV-1: first backup\n\nKvl-Serial: KV-1\nKvl-Model: KVL-3\n")
                .size() == 40);
    const QString before = git(repo, {"for-each-ref"});
    for (const QStringList &command :
         {QStringList{QStringLiteral("backup"), QStringLiteral("--history"), repo},
          QStringList{QStringLiteral("history"), repo},
          QStringList{QStringLiteral("report"), QStringLiteral("--history"), repo}}) {
        const Run run = kvlctl(QStringLiteral("bus"), command);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("holds a history of an older kvlctl") &&
                     run.err.contains("To start anew"),
                 run.err);
    }
    QCOMPARE(git(repo, {"for-each-ref"}), before);
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
