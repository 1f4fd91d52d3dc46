#include "tests/fleet/tst_stationdoctor.h"
#include "fleet/StationDoctor.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using Status = DoctorCheck::Status;
using DoctorSystem::me;
using DoctorSystem::myGroup;

namespace {

// The checks by id; a check that did not run is absent.
QMap<QString, DoctorCheck> byId(const QList<DoctorCheck> &checks)
{
    QMap<QString, DoctorCheck> map;
    for (const DoctorCheck &check : checks)
        map.insert(check.id, check);
    return map;
}

void git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestStationDoctor : public QObject
{
    Q_OBJECT

private:
    // The build folder may itself be under /tmp: the doctor is told that only m_inTmp is
    // a folder the service would get its own of.
    QTemporaryDir m_dir{QDir::current().filePath(QStringLiteral("doctor-XXXXXX"))};
    QTemporaryDir m_inTmp{QStringLiteral("/tmp/kvl-doctor-XXXXXX")};

    // A setup that looks only at this test's folder and asks no real systemctl: the
    // station's user is this user, the group this user's own.
    StationDoctorSetup setup(const QString &settings)
    {
        StationDoctorSetup s;
        s.ruleFolders = {m_dir.filePath(QStringLiteral("rules"))};
        s.settingsFile = m_dir.filePath(QStringLiteral("kvl-watch"));
        s.stationUser = me();
        s.group = myGroup();
        s.systemdRuns = true;
        s.remoteTimeoutMs = 2000;
        s.temporaryFolders = {m_inTmp.path()};
        s.run = [](const QString &, const QStringList &arguments, int) {
            ProgramRun run{true, false, 0, {}, {}};
            if (arguments.value(0) == QLatin1String("is-enabled"))
                run.out = QStringLiteral("enabled");
            else if (arguments.value(0) == QLatin1String("is-active"))
                run.out = QStringLiteral("active");
            else
                run.out = QStringLiteral("success\n0");
            return run;
        };
        QFile file(s.settingsFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(settings.toUtf8());
        return s;
    }

    QString folder(const QString &name, QFile::Permissions mode)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, mode);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // git's settings of this host and user play no part.
        qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(TestAccess::nullDevice()));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
    }

    void settingsAndFolders_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("check");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words"); // in the detail

        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QString kept = folder(QStringLiteral("kept"), owner);
        const QString shared =
            folder(QStringLiteral("shared"), owner | QFile::ReadGroup | QFile::ExeGroup);
        const QString openRef =
            folder(QStringLiteral("open-ref"),
                   owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        const QString ref =
            folder(QStringLiteral("ref"),
                   owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

        QTest::newRow("nothing set") << QStringLiteral("KVL_BACKUP_TO=\nKVL_SYNC=\n") << "settings"
                                     << int(Status::Failed) << "sets none";
        // Paths as this system writes them: on Windows with "\\".
        const QString nativeKept = QDir::toNativeSeparators(kept);
        QTest::newRow("quoted, kept")
            << QStringLiteral("# a comment\nKVL_BACKUP_TO=\"%1\"\n").arg(nativeKept)
            << "backup-folder" << int(Status::Ok)
            << DoctorSystem::folderOk(nativeKept, QStringLiteral("0700"));
        const QString tmp = m_inTmp.path();
        QTest::newRow("under /tmp") << QStringLiteral("KVL_BACKUP_TO=%1/kvl-backups\n").arg(tmp)
                                    << "backup-folder" << int(Status::Failed) << "/tmp";
        QTest::newRow("under /tmp, by ..") << QStringLiteral("KVL_BACKUP_TO=%1/x/../kvl\n").arg(tmp)
                                           << "backup-folder" << int(Status::Failed) << "/tmp";
        const QString link = m_dir.filePath(QStringLiteral("to-tmp"));
        QFile::link(m_inTmp.path(), link);
        QTest::newRow("a link into /tmp") << QStringLiteral("KVL_BACKUP_TO=%1\n").arg(link)
                                          << "backup-folder" << int(Status::Failed) << "/tmp";
        QTest::newRow("reference under /tmp") << QStringLiteral("KVL_SYNC=%1/ref\n").arg(tmp)
                                              << "reference" << int(Status::Failed) << "never sees";
        QTest::newRow("group reads") << QStringLiteral("KVL_BACKUP_TO=%1\n").arg(shared)
                                     << "backup-folder" << int(Status::Failed) << "0750";
        QTest::newRow("missing") << QStringLiteral("KVL_BACKUP_TO=%1/none\n").arg(kept)
                                 << "backup-folder" << int(Status::Failed) << "not a folder";
        QTest::newRow("history inside backups")
            << QStringLiteral("KVL_BACKUP_TO=%1\nKVL_HISTORY=%2\n")
                   .arg(nativeKept, QDir::toNativeSeparators(kept + QStringLiteral("/history")))
            << "settings" << int(Status::Failed) << "is inside the backup folder";
        // KEPT is kept on Windows, and another folder on Linux.
        const bool folds = DoctorSystem::namesFoldCase();
        QTest::newRow("history inside backups, in another case")
            << QStringLiteral("KVL_BACKUP_TO=%1\nKVL_HISTORY=%2\n")
                   .arg(nativeKept,
                        QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("KEPT/history"))))
            << "settings" << int(folds ? Status::Failed : Status::Ok)
            << (folds ? "is inside the backup folder" : "history");
        QTest::newRow("history not made") << QStringLiteral("KVL_HISTORY=%1/history\n").arg(kept)
                                          << "history" << int(Status::Warning) << "not there yet";
        QTest::newRow("history no work tree")
            << QStringLiteral("KVL_HISTORY=%1\n").arg(kept) << "identity" << int(Status::Failed)
            << "no git work tree";
        QTest::newRow("reference others write")
            << QStringLiteral("KVL_SYNC=%1\n").arg(openRef) << "reference" << int(Status::Failed)
            << "others than its owner";
        QTest::newRow("reference")
            << QStringLiteral("KVL_SYNC=%1\n").arg(ref) << "reference" << int(Status::Ok)
            << DoctorSystem::folderOk(ref, QStringLiteral("0755"));
    }

    void settingsAndFolders()
    {
        QFETCH(QString, settings);
        QFETCH(QString, check);
        QFETCH(int, status);
        QFETCH(QString, words);
        const QMap<QString, DoctorCheck> checks = byId(StationDoctor(setup(settings)).run());
        QVERIFY2(checks.contains(check), qPrintable(check));
        QCOMPARE(int(checks[check].status), status);
        QVERIFY2(checks[check].detail.contains(words), qPrintable(checks[check].detail));
        QCOMPARE(checks[check].mend.isEmpty(), status == int(Status::Ok));
    }

    void settingsFileMissing()
    {
        StationDoctorSetup s = setup({});
        s.settingsFile = m_dir.filePath(QStringLiteral("no-such-file"));
        const QList<DoctorCheck> checks = StationDoctor(s).run();
        QStringList ids;
        for (const DoctorCheck &check : checks)
            ids << check.id;
        QCOMPARE(ids, DoctorSystem::checksWithoutSettings());
        const Status status = DoctorSystem::settingsMissing();
        QCOMPARE(int(byId(checks)[QStringLiteral("settings")].status), int(status));
        QCOMPARE(StationDoctor::allOk(checks), status == Status::Ok);
    }

    // A history cloned from a remote: identity and remote ok, then each fault alone.
    void historyIdentityAndRemote()
    {
        const QString remote = m_dir.filePath(QStringLiteral("remote.git"));
        const QString repo = m_dir.filePath(QStringLiteral("station/history"));
        QDir().mkpath(remote);
        git(remote, {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q")});
        QDir().mkpath(m_dir.filePath(QStringLiteral("station")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("station")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        git(m_dir.path(), {QStringLiteral("clone"), QStringLiteral("-q"), remote, repo});
        QFile::setPermissions(repo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        git(repo, {QStringLiteral("-c"), QStringLiteral("user.name=x"), QStringLiteral("-c"),
                   QStringLiteral("user.email=x@y"), QStringLiteral("commit"), QStringLiteral("-q"),
                   QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("first")});
        git(repo, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"),
                   QStringLiteral("origin"), QStringLiteral("HEAD")});
        // The history as this system writes its path: on Windows with "\\".
        const QString nativeRepo = QDir::toNativeSeparators(repo);
        const QString settings = QStringLiteral("KVL_HISTORY=%1\n").arg(nativeRepo);

        QMap<QString, DoctorCheck> checks = byId(StationDoctor(setup(settings)).run());
        // Records name the station by kvl.station: git's own identity is not needed.
        QCOMPARE(int(checks[QStringLiteral("identity")].status), int(Status::Ok));
        QVERIFY(checks[QStringLiteral("identity")].detail.contains(QLatin1String("user.name")));
        QCOMPARE(int(checks[QStringLiteral("remote")].status), int(Status::Ok));

        git(repo,
            {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Mill 3")});
        git(repo, {QStringLiteral("config"), QStringLiteral("user.email"),
                   QStringLiteral("mill3@example.org")});
        checks = byId(StationDoctor(setup(settings)).run());
        QCOMPARE(int(checks[QStringLiteral("identity")].status), int(Status::Ok));
        QVERIFY(checks[QStringLiteral("identity")].detail.contains(QLatin1String("Mill 3")));
        QVERIFY(!checks.contains(QStringLiteral("remote-secret")));

        // The station's name: none before the first record, which makes it; one a history
        // does not take; one whose last push the remote refused as another station's.
        const auto nameCheck = [&] {
            return byId(StationDoctor(setup(settings)).run())[QStringLiteral("station-name")];
        };
        DoctorCheck name = nameCheck();
        QCOMPARE(int(name.status), int(Status::Ok));
        QVERIFY2(name.detail.contains(QLatin1String("first record")), qPrintable(name.detail));
        git(repo,
            {QStringLiteral("config"), QStringLiteral("kvl.station"), QStringLiteral("lab 1")});
        name = nameCheck();
        QCOMPARE(int(name.status), int(Status::Failed));
        QVERIFY2(name.mend.contains(QStringLiteral("git -C %1 config kvl.station")
                                        .arg(DoctorSystem::inCommand(nativeRepo))),
                 qPrintable(name.mend));
        git(repo,
            {QStringLiteral("config"), QStringLiteral("kvl.station"), QStringLiteral("lab-1")});
        name = nameCheck();
        QCOMPARE(int(name.status), int(Status::Ok));
        QVERIFY(name.detail.contains(QLatin1String("refs/heads/kvl/lab-1")));
        const QString kept = repo + QStringLiteral("/.git/kvl-push-failure");
        QVERIFY(writeFile(kept, "2027-01-02T10:00:00Z name-taken\nThe remote ... two stations "
                                "use one name.\n"));
        name = nameCheck();
        QCOMPARE(int(name.status), int(Status::Failed));
        QVERIFY2(name.detail.contains(QLatin1String("two stations use one name")) &&
                     name.detail.contains(QLatin1String("2027-01-02T10:00:00Z")),
                 qPrintable(name.detail));
        QVERIFY(writeFile(kept, "2027-01-02T10:00:00Z failed\nno route to host\n"));
        QCOMPARE(int(nameCheck().status), int(Status::Ok));
        QFile::remove(kept);

        // A history whose remote was added after git init has no upstream branch: it pushes
        // all the same, and its remote is asked.
        const QString added = m_dir.filePath(QStringLiteral("station/added"));
        QDir().mkpath(added);
        QFile::setPermissions(added, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        git(added, {QStringLiteral("init"), QStringLiteral("-q")});
        git(added,
            {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
        const DoctorCheck addedRemote =
            byId(StationDoctor(setup(QStringLiteral("KVL_HISTORY=%1\n").arg(added)))
                     .run())[QStringLiteral("remote")];
        QCOMPARE(int(addedRemote.status), int(Status::Ok));
        QVERIFY2(addedRemote.detail.contains(QLatin1String("origin answers")),
                 qPrintable(addedRemote.detail));

        // A token in the URL, to a port that refuses: warned of, without showing the URL,
        // and the remote fails at once.
        git(repo, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                   QStringLiteral("https://kvl:s3cret@127.0.0.1:1/fleet.git")});
        checks = byId(StationDoctor(setup(settings)).run());
        QCOMPARE(int(checks[QStringLiteral("remote-secret")].status), int(Status::Warning));
        QVERIFY(checks[QStringLiteral("remote-secret")].mend.contains(QLatin1String("deploy key")));
        QCOMPARE(int(checks[QStringLiteral("remote")].status), int(Status::Failed));
        for (const DoctorCheck &check : checks)
            QVERIFY(!(check.detail + check.mend).contains(QLatin1String("s3cret")));

        // A remote that takes the connection and never answers is given up within the bound.
        QTcpServer listener; // takes connections (the system does) and never reads them
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        git(repo, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                   QStringLiteral("git://127.0.0.1:%1/fleet.git").arg(listener.serverPort())});
        QElapsedTimer timer;
        timer.start();
        checks = byId(StationDoctor(setup(settings)).run());
        listener.close();
        QCOMPARE(int(checks[QStringLiteral("remote")].status), int(Status::Failed));
        QVERIFY2(checks[QStringLiteral("remote")].detail.contains(QLatin1String("no answer")),
                 qPrintable(checks[QStringLiteral("remote")].detail));
        QVERIFY(timer.elapsed() < 15000);
    }

    // Run by root, the remote is asked as the station's user, as the service asks it.
    void remoteAsStationUser()
    {
        const qint64 nobody = DoctorSystem::nobodyAsRoot();
        if (nobody < 0)
            QSKIP("needs root and the user nobody");
        const QString repo = m_dir.filePath(QStringLiteral("station/history"));
        QVERIFY(QFileInfo::exists(repo + QStringLiteral("/.git"))); // historyIdentityAndRemote's
        QVERIFY(DoctorSystem::lendToNobody(repo, true));
        StationDoctorSetup s = setup(QStringLiteral("KVL_HISTORY=%1\n").arg(repo));
        s.stationUser = QStringLiteral("nobody");
        QStringList asked;
        s.run = [&asked](const QString &program, const QStringList &arguments, int) {
            if (program != QLatin1String("setpriv"))
                return ProgramRun{true, false, 0, QStringLiteral("enabled"), {}};
            asked = arguments;
            return ProgramRun{true, false, 128, {}, QStringLiteral("fatal: no key for this host")};
        };
        const DoctorCheck remote = byId(StationDoctor(s).run())[QStringLiteral("remote")];
        QCOMPARE(int(remote.status), int(Status::Failed));
        QVERIFY2(remote.detail.contains(QLatin1String("no key for this host")) &&
                     remote.detail.contains(QLatin1String("as the user nobody")),
                 qPrintable(remote.detail));
        QVERIFY(asked.contains(QStringLiteral("--reuid=%1").arg(nobody)));
        QVERIFY(asked.contains(QStringLiteral("ls-remote")));
        QVERIFY(DoctorSystem::lendToNobody(repo, false));
    }

    void udevRuleAndNode()
    {
        StationDoctorSetup s = setup(QStringLiteral("KVL_SYNC=/\n"));
        const QString node = m_dir.filePath(QStringLiteral("hidraw7"));
        QFile(node).open(QIODevice::WriteOnly);
        s.testerNodes = {node};
        QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner);
        QMap<QString, DoctorCheck> checks = byId(StationDoctor(s).run());
        QCOMPARE(int(checks[QStringLiteral("udev-rule")].status), int(Status::Failed));
        QCOMPARE(int(checks[QStringLiteral("tester-node")].status), int(Status::Failed));
        QVERIFY(checks[QStringLiteral("tester-node")].detail.contains(QLatin1String("0600")));

        QDir().mkpath(s.ruleFolders.constFirst());
        QFile(QDir(s.ruleFolders.constFirst()).filePath(QStringLiteral("70-kvl-utility.rules")))
            .open(QIODevice::WriteOnly);
        QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::WriteGroup);
        checks = byId(StationDoctor(s).run());
        QCOMPARE(int(checks[QStringLiteral("udev-rule")].status), int(Status::Ok));
        QCOMPARE(int(checks[QStringLiteral("tester-node")].status), int(Status::Ok));
        QCOMPARE(int(checks[QStringLiteral("access")].status), int(Status::Ok));
    }

    void service_data()
    {
        QTest::addColumn<bool>("systemd");
        QTest::addColumn<QStringList>("answers"); // is-enabled, is-active, show, journal
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("words");
        QTest::newRow("running") << true << QStringList{"enabled", "active", "success\n0", ""}
                                 << int(Status::Ok) << "enabled, active";
        QTest::newRow("not enabled")
            << true << QStringList{"!disabled", "!inactive", "success\n0", ""}
            << int(Status::Failed) << "not enabled";
        QTest::newRow("stopped by a failure")
            << true
            << QStringList{"enabled", "!failed", "exit-code\n2",
                           "earlier line\n/srv/ref is writable by others (0777)"}
            << int(Status::Failed)
            << "last failure: exit-code, exit status 2: /srv/ref is writable";
        QTest::newRow("no systemd")
            << false << QStringList{} << int(Status::Failed) << "not run by systemd";
    }

    void service()
    {
        QFETCH(bool, systemd);
        QFETCH(QStringList, answers);
        QFETCH(int, status);
        QFETCH(QString, words);
        StationDoctorSetup s = setup(QStringLiteral("KVL_SYNC=/\n"));
        s.systemdRuns = systemd;
        // "!" marks an answer with a non-zero exit status.
        s.run = [answers](const QString &program, const QStringList &arguments, int) {
            const int index = program == QLatin1String("journalctl")              ? 3
                              : arguments.value(0) == QLatin1String("is-enabled") ? 0
                              : arguments.value(0) == QLatin1String("is-active")  ? 1
                                                                                  : 2;
            QString answer = answers.value(index);
            const bool bad = answer.startsWith(QLatin1Char('!'));
            return ProgramRun{true, false, bad ? 1 : 0, bad ? answer.mid(1) : answer, {}};
        };
        const DoctorCheck check = byId(StationDoctor(s).run())[QStringLiteral("service")];
        QCOMPARE(int(check.status), status);
        QVERIFY2(check.detail.contains(words), qPrintable(check.detail));
    }
};

QTEST_GUILESS_MAIN(TestStationDoctor)
#include "tst_stationdoctor.moc"
