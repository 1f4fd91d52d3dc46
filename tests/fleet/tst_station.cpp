// The station in this process, over the fake bus: what it does with each tester, told as its
// events, and the settings it refuses before the start.
#include "fleet/HistoryRecorder.h"
#include "fleet/Manifest.h"
#include "fleet/Station.h"
#include "fleet/StationFolders.h"
#include "tester/TesterSession.h"
#include "tests/support/FakeHidBackend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

const QByteArray kWheat = "P\r\n1\r\nWheat 14\r\n12.5\r\n";
const QByteArray kWheatNew = "P\r\n1\r\nWheat 14\r\n13.0\r\n";

QByteArray keyOf(const QString &serial)
{
    return "K\r\n" + serial.toLatin1() + "\r\nKVL-3\r\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString git(const QString &dir, const QStringList &arguments, int *code = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(30000);
    if (code)
        *code = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
        .trimmed();
}

// The products a fake tester holds, by their text.
QList<QByteArray> productsOf(const FakeHidDevice &tester)
{
    QList<QByteArray> products;
    for (const QByteArray &slot : tester.model->productSlots) {
        if (!slot.isEmpty())
            products << slot;
    }
    return products;
}

// What a station is run in: a fake bus, a folder, and the events it told, as lines
// "WHO STEP RESULT MESSAGE".
class StationRun
{
public:
    StationRun() = default;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    FakeHidBackend &backend() { return m_backend; }

    std::shared_ptr<FakeHidDevice> plug(const QString &node, const QString &serial)
    {
        auto tester = FakeHidDevice::tester(node);
        tester->model->keyFile = keyOf(serial);
        m_backend.plug(tester);
        return tester;
    }

    Station &station(const StationSettings &settings)
    {
        m_station = std::make_unique<Station>(m_session, settings, [this](const StationEvent &e) {
            const std::lock_guard<std::mutex> locked(m_mutex);
            m_told << e;
            m_events << QStringLiteral("%1 %2 %3 %4")
                            .arg(e.serial.isEmpty() ? e.device : e.serial, stationStepWord(e.step),
                                 stationResultWord(e.result), e.message)
                            .trimmed();
        });
        return *m_station;
    }

    // Starts the station and, for once, runs it to its end; false when it did not end in time.
    bool runOnce()
    {
        bool done = false;
        m_station->start([&done] { done = true; });
        for (int waited = 0; !done && waited < 10000; waited += 10)
            QTest::qWait(10);
        return m_station->finish(5000) && done;
    }

    QList<StationEvent> told() const
    {
        const std::lock_guard<std::mutex> locked(m_mutex);
        return m_told;
    }
    QStringList events() const
    {
        const std::lock_guard<std::mutex> locked(m_mutex);
        return m_events;
    }
    // The events that start with `start`.
    QStringList eventsOf(const QString &start) const
    {
        return events().filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(start)));
    }

private:
    QTemporaryDir m_dir;
    FakeHidBackend m_backend;
    TesterSession m_session{&m_backend};
    std::unique_ptr<Station> m_station;
    mutable std::mutex m_mutex;
    QList<StationEvent> m_told;
    QStringList m_events;
};

// The backup folders of one tester below the backup folder.
QStringList backupsOf(const QString &backupTo, const QString &serial)
{
    return QDir(QDir(backupTo).filePath(serial)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT
private slots:
    void testersAreHandled_data();
    void testersAreHandled();
    void inUseIsWaitedFor();
    void referenceIsReadForEachTester_data();
    void referenceIsReadForEachTester();
    void historyRecordsTheTesterAfterTheSync();
    void refusedPushFailsOnce();
    void settingsAreCheckedAtTheStart_data();
    void settingsAreCheckedAtTheStart();
    void retryPolicies_data();
    void retryPolicies();
};

// One tester, --once: what it is told, what fails, and what is left in the backup folder.
void TestStation::testersAreHandled_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("expected"); // events, each the start of one told
    QTest::addColumn<int>("failure");          // Failure::What of the first failure
    QTest::addColumn<int>("backups");          // folders below backups/KV-1/

    const int none = int(Failure::What::None);
    QTest::newRow("backed up") << "plain" << QStringList{"KV-1 backup ok", "KV-1 release ok"}
                               << none << 1;
    QTest::newRow("held by another program")
        << "in use" << QStringList{"tester hold in use The KVL is in use by another program."}
        << int(Failure::What::Hold) << 0;
    QTest::newRow("no tester at all") << "none" << QStringList{} << none << 0;
    QTest::newRow("its folder a symbolic link out of the backup folder")
        << "link" << QStringList{"KV-1 backup failed", "KV-1 release ok"}
        << int(Failure::What::Folder) << 0;
    QTest::newRow("another key file once the files are read")
        << "swap"
        << QStringList{"KV-1 backup failed The KVL's identity changed during the backup: it was "
                       "\"KV-1\" (KVL-3) before its files were read, and \"KV-2\" (KVL-3) after"}
        << int(Failure::What::Folder) << 0;
    QTest::newRow("sync with prune")
        << "prune" << QStringList{"KV-1 backup ok", "KV-1 sync ok", "KV-1 release ok"} << none << 1;
}

void TestStation::testersAreHandled()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, expected);
    QFETCH(int, failure);
    QFETCH(int, backups);

    StationRun run;
    StationSettings settings;
    settings.backupTo = run.path(QStringLiteral("backups"));
    settings.once = true;
    std::shared_ptr<FakeHidDevice> tester;
    if (situation != QLatin1String("none"))
        tester = run.plug(QStringLiteral("tester"), QStringLiteral("KV-1"));

    FakeHidBackend otherProgram;
    otherProgram.setLockDirectory(run.backend().lockDirectory());
    otherProgram.plug(FakeHidDevice::tester(QStringLiteral("tester")), false);
    TesterSession other(&otherProgram);
    if (situation == QLatin1String("in use")) {
        QCOMPARE(other.hold(), HoldResult::Held);
    } else if (situation == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(settings.backupTo));
        QVERIFY(QDir().mkpath(run.path(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(run.path(QStringLiteral("elsewhere")),
                            QDir(settings.backupTo).filePath(QStringLiteral("KV-1"))));
    } else if (situation == QLatin1String("swap")) {
        // Another tester's key file from the first product read on.
        TesterModel *model = tester->model.get();
        model->logger = [model](const QString &line) {
            if (line.startsWith(QLatin1String("request 2 ")))
                model->keyFile = keyOf(QStringLiteral("KV-2"));
        };
    } else if (situation == QLatin1String("prune")) {
        settings.reference = run.path(QStringLiteral("reference"));
        QVERIFY(QDir().mkpath(settings.reference));
        QVERIFY(writeFile(settings.reference + QStringLiteral("/wheat.txt"), kWheat));
        settings.prune = true;
    }

    Station &station = run.station(settings);
    QCOMPARE(station.open().describe(), QString());
    QVERIFY(run.runOnce());

    const QStringList events = run.events();
    for (const QString &start : expected)
        QVERIFY2(!run.eventsOf(start).isEmpty(), qPrintable(events.join('\n')));
    QCOMPARE(int(station.firstFailure().what), failure);
    QCOMPARE(station.foundNone(), situation == QLatin1String("none"));
    QCOMPARE(backupsOf(settings.backupTo, QStringLiteral("KV-1")).size(), backups);
    if (situation == QLatin1String("link"))
        QVERIFY(QDir(run.path(QStringLiteral("elsewhere"))).isEmpty());
    if (situation == QLatin1String("swap"))
        QVERIFY(!QFileInfo::exists(QDir(settings.backupTo).filePath(QStringLiteral("KV-2"))));
    if (situation == QLatin1String("prune"))
        QCOMPARE(productsOf(*tester), QList<QByteArray>{kWheat});
}

// Without once, a tester another program holds is said once, not counted as a failure, and
// handled when it is let go.
void TestStation::inUseIsWaitedFor()
{
    StationRun run;
    run.plug(QStringLiteral("tester"), QStringLiteral("KV-1"));
    FakeHidBackend otherProgram;
    otherProgram.setLockDirectory(run.backend().lockDirectory());
    otherProgram.plug(FakeHidDevice::tester(QStringLiteral("tester")), false);
    TesterSession other(&otherProgram);
    QCOMPARE(other.hold(), HoldResult::Held);

    StationSettings settings;
    settings.backupTo = run.path(QStringLiteral("backups"));
    Station &station = run.station(settings);
    QCOMPARE(station.open().describe(), QString());
    station.start();
    QTRY_COMPARE(run.eventsOf(QStringLiteral("tester hold in use")).size(), 1);
    QTest::qWait(1500); // past the next look
    other.release();
    QTRY_COMPARE_WITH_TIMEOUT(run.eventsOf(QStringLiteral("KV-1 release ok")).size(), 1, 5000);
    station.stop();
    QVERIFY(station.finish(5000));
    QCOMPARE(run.eventsOf(QStringLiteral("tester hold in use")).size(), 1);
    QVERIFY(!station.firstFailure().failed());
    QCOMPARE(backupsOf(settings.backupTo, QStringLiteral("KV-1")).size(), 1);
}

// The reference as it is when each tester comes: a change counts at once, and a reference that
// became unsafe or went stops that tester's sync with the reason.
void TestStation::referenceIsReadForEachTester_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("synced"); // the second tester holds the changed product only

    QTest::newRow("a product changed") << "edit"
                                       << "KV-2 sync ok" << true;
    QTest::newRow("others may now write it")
        << "chmod"
        << "KV-2 sync failed The reference %1 may be written by users other than "
           "its owner (mode 0777)"
        << false;
    QTest::newRow("gone") << "remove"
                          << "KV-2 sync failed" << false;
}

void TestStation::referenceIsReadForEachTester()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    QFETCH(bool, synced);

    StationRun run;
    StationSettings settings;
    settings.reference = run.path(QStringLiteral("reference"));
    settings.prune = true;
    QVERIFY(QDir().mkpath(settings.reference));
    QVERIFY(QFile::setPermissions(settings.reference,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeFile(settings.reference + QStringLiteral("/wheat.txt"), kWheat));
    const auto first = run.plug(QStringLiteral("first"), QStringLiteral("KV-1"));
    Station &station = run.station(settings);
    QCOMPARE(station.open().describe(), QString());
    station.start();
    QTRY_COMPARE(run.eventsOf(QStringLiteral("KV-1 release ok")).size(), 1);
    QCOMPARE(productsOf(*first), QList<QByteArray>{kWheat});

    if (change == QLatin1String("edit"))
        QVERIFY(writeFile(settings.reference + QStringLiteral("/wheat.txt"), kWheatNew));
    else if (change == QLatin1String("chmod"))
        QVERIFY(QFile::setPermissions(settings.reference, QFileDevice::Permissions(0x7777)));
    else
        QVERIFY(QDir(settings.reference).removeRecursively());
    const auto second = run.plug(QStringLiteral("second"), QStringLiteral("KV-2"));
    const QList<QByteArray> before = productsOf(*second);
    QTRY_COMPARE(run.eventsOf(QStringLiteral("KV-2 release ok")).size(), 1);
    station.stop();
    QVERIFY(station.finish(5000));

    const QString told =
        expected.contains(QLatin1String("%1")) ? expected.arg(settings.reference) : expected;
    QVERIFY2(!run.eventsOf(told).isEmpty(), qPrintable(run.events().join('\n')));
    QCOMPARE(productsOf(*second), synced ? QList<QByteArray>{kWheatNew} : before);
}

// The record is the tester as the sync left it, not as it came.
void TestStation::historyRecordsTheTesterAfterTheSync()
{
    StationRun run;
    StationSettings settings;
    settings.history = run.path(QStringLiteral("history"));
    settings.reference = run.path(QStringLiteral("reference"));
    settings.prune = true;
    settings.once = true;
    QVERIFY(QDir().mkpath(settings.reference));
    QVERIFY(writeFile(settings.reference + QStringLiteral("/wheat.txt"), kWheat));
    run.plug(QStringLiteral("tester"), QStringLiteral("KV-1"));
    Station &station = run.station(settings);
    QCOMPARE(station.open().describe(), QString());
    QVERIFY(run.runOnce());
    QVERIFY2(!run.eventsOf(QStringLiteral("KV-1 history committed")).isEmpty(),
             qPrintable(run.events().join('\n')));

    QString commit;
    for (const StationEvent &event : run.told()) {
        if (event.result == StationEvent::Result::Committed)
            commit = event.commit;
    }
    const Outcome<Manifest> parsed = Manifest::fromJson(
        git(settings.history, {"show", commit + QStringLiteral(":KV-1/manifest.json")}).toUtf8());
    QVERIFY2(parsed, qPrintable(parsed.failure().describe()));
    QStringList products;
    for (const Manifest::Entry &entry : parsed->files) {
        if (entry.kind == FileKind::Product)
            products << QString::fromLatin1(entry.nameLine);
    }
    QCOMPARE(products, QStringList{"Wheat 14"});
}

// A push the remote refuses fails watch --once, with all that git said.
void TestStation::refusedPushFailsOnce()
{
    StationRun run;
    int code = -1;
    git(QFileInfo(run.path(QStringLiteral("x"))).path(), {"init", "-q", "--bare", "remote.git"},
        &code);
    QCOMPARE(code, 0);
    const QString hook = run.path(QStringLiteral("remote.git/hooks/pre-receive"));
    QVERIFY(writeFile(hook, "#!/bin/sh\necho 'first line of the refusal' >&2\n"
                            "echo 'second line of the refusal' >&2\nexit 1\n"));
    QVERIFY(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    git(QFileInfo(run.path(QStringLiteral("x"))).path(), {"clone", "-q", "remote.git", "history"},
        &code);
    QCOMPARE(code, 0);

    StationSettings settings;
    settings.history = run.path(QStringLiteral("history"));
    settings.once = true;
    run.plug(QStringLiteral("tester"), QStringLiteral("KV-1"));
    Station &station = run.station(settings);
    QCOMPARE(station.open().describe(), QString());
    QVERIFY(run.runOnce());

    const QStringList failed = run.eventsOf(settings.history + QStringLiteral(" push failed"));
    QVERIFY2(!failed.isEmpty(), qPrintable(run.events().join('\n')));
    QVERIFY2(failed.constLast().contains(QLatin1String("first line of the refusal")) &&
                 failed.constLast().contains(QLatin1String("second line of the refusal")),
             qPrintable(failed.constLast()));
    QCOMPARE(station.firstFailure().what, Failure::What::History);
    // The record stays, for the next push.
    QVERIFY(!run.eventsOf(QStringLiteral("KV-1 history committed")).isEmpty());
}

void TestStation::settingsAreCheckedAtTheStart_data()
{
    QTest::addColumn<QString>("backupTo");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("reference"); // "+kvl": the settings let the group kvl write it
    QTest::addColumn<bool>("underService");
    QTest::addColumn<QString>("refusal"); // a part of the reason; empty: accepted

    // Folders are below the test's own; "ref" exists and only its owner may write it.
    QTest::newRow("side by side") << "backups"
                                  << "history"
                                  << "ref" << false << "";
    QTest::newRow("backups and history the same")
        << "station"
        << "station"
        << "" << false << "The backup folder and the history are the same folder";
    QTest::newRow("history inside the backups")
        << "station"
        << "station/history"
        << "" << false << "The history DIR/station/history is inside the backup folder DIR/station";
    QTest::newRow("backups inside the history") << "history/backups"
                                                << "history"
                                                << "" << false << "is inside the history";
    QTest::newRow("reference inside the history") << ""
                                                  << "history"
                                                  << "history/ref" << false << "The reference";
    // Names no other run has made: the test tells whether it made one itself.
    const QString own = QString::number(QCoreApplication::applicationPid());
    QTest::newRow("under /tmp, as a service") << "/tmp/kvl-station-backups-" + own << ""
                                              << "" << true << "is under /tmp";
    QTest::newRow("under /var/tmp, as a service")
        << ""
        << "/var/tmp/kvl-station-history-" + own << "" << true << "is under /var/tmp";
    QTest::newRow("a folder that cannot be made") << "file/backups"
                                                  << ""
                                                  << "" << false << "Cannot create the folder";
    QTest::newRow("a reference that is missing") << ""
                                                 << ""
                                                 << "missing" << false << "missing";
    QTest::newRow("a reference anyone may write") << ""
                                                  << ""
                                                  << "open-ref" << false
                                                  << "may be written by users other than its owner "
                                                     "(mode 0777)";
    QTest::newRow("a reference whose group may write")
        << ""
        << ""
        << "group-ref" << false
        << "(mode 0770); make it writable for its owner only "
           "(chmod go-w).";
    // The settings let the group kvl write it: another group still may not.
    QTest::newRow("a reference another group may write, the group kvl allowed")
        << ""
        << ""
        << "group-ref+kvl" << false
        << "(mode 0770); make it writable for its owner only (chmod go-w), or for the group kvl "
           "only.";
    QTest::newRow("a file of the reference anyone may write")
        << ""
        << ""
        << "ref-with-open-file" << false << "open.txt may be written";
}

void TestStation::settingsAreCheckedAtTheStart()
{
    QFETCH(QString, backupTo);
    QFETCH(QString, history);
    QFETCH(QString, reference);
    QFETCH(bool, underService);
    QFETCH(QString, refusal);

    StationRun run;
    const QString dir = QFileInfo(run.path(QStringLiteral("x"))).path();
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    auto folder = [&](const QString &name, QFileDevice::Permissions permissions) {
        QVERIFY(QDir().mkpath(run.path(name)));
        QVERIFY(QFile::setPermissions(run.path(name), permissions));
    };
    folder(QStringLiteral("ref"), owner);
    folder(QStringLiteral("open-ref"), QFileDevice::Permissions(0x7777));
    folder(QStringLiteral("group-ref"),
           owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup);
    folder(QStringLiteral("ref-with-open-file"), owner);
    QVERIFY(writeFile(run.path(QStringLiteral("ref-with-open-file/open.txt")), kWheat));
    QVERIFY(QFile::setPermissions(run.path(QStringLiteral("ref-with-open-file/open.txt")),
                                  QFileDevice::Permissions(0x6666)));
    QVERIFY(writeFile(run.path(QStringLiteral("file")), "not a folder"));
    folder(QStringLiteral("history"), owner);
    if (reference.startsWith(QLatin1String("history/")))
        folder(reference, owner);

    auto where = [&](const QString &name) {
        return name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : run.path(name);
    };
    StationSettings settings;
    if (reference.endsWith(QLatin1String("+kvl"))) {
        reference.chop(4);
        settings.referenceGroupMayWrite = true;
        QVERIFY(QFileInfo(run.path(reference)).group() != QLatin1String("kvl"));
    }
    settings.backupTo = where(backupTo);
    settings.history = where(history);
    settings.reference = where(reference);
    settings.underService = underService;
    Station &station = run.station(settings);
    const QString told = station.open().describe().replace(dir, QStringLiteral("DIR"));
    if (refusal.isEmpty())
        QCOMPARE(told, QString());
    else
        QVERIFY2(told.contains(refusal), qPrintable(told));
    // Nothing is made under /tmp for a refused service.
    if (underService && !refusal.isEmpty())
        QVERIFY(!QFileInfo::exists(settings.backupTo) || settings.backupTo.isEmpty());
}

void TestStation::retryPolicies_data()
{
    QTest::addColumn<bool>("station");
    QTest::addColumn<QList<int>>("pauses"); // after 1, 2, ... failures, all begun at once
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("pauseAfterFirst"); // with that much time gone since the first try

    QTest::newRow("one-shot: two pauses, then it gives up")
        << false << QList<int>{1000, 2000, -1, -1} << qint64(0) << 1000;
    QTest::newRow("one-shot: no try begun late")
        << false << QList<int>{1000, 2000, -1} << qint64(44500) << -1;
    QTest::newRow("station: doubling up to five minutes, for good")
        << true
        << QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}
        << qint64(24 * 3600 * 1000) << 1000;
}

void TestStation::retryPolicies()
{
    QFETCH(bool, station);
    QFETCH(QList<int>, pauses);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, pauseAfterFirst);

    const RetryPolicy policy = station ? RetryPolicy::station() : RetryPolicy::oneShot();
    QList<int> got;
    for (int failures = 1; failures <= pauses.size(); ++failures)
        got << policy.pauseAfter(failures, 0);
    QCOMPARE(got, pauses);
    QCOMPARE(policy.pauseAfter(1, elapsedMs), pauseAfterFirst);
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
