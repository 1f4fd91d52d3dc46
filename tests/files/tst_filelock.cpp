#include "files/FileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

// The lock between programs: a second program of this test takes it ("hold PATH [MS]"), says
// so on its standard output and keeps it until it is killed or MS have passed.
class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void anotherProgramsLockIsInUseUntilItIsKilled();
    void aWaitEndsWhenTheHolderLetsGo();
    void aMadeFileGoesWithTheLockAnExistingOneStays();
    void aLockThatCannotBeTakenSaysWhy();

private:
    // Starts a holder of `path`; false unless it holds the lock.
    bool startHolder(QProcess &holder, const QString &path, int holdMs = 60000);
};

bool TestFileLock::startHolder(QProcess &holder, const QString &path, int holdMs)
{
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("hold"), path, QString::number(holdMs)});
    if (!holder.waitForStarted(10000))
        return false;
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(10000))
            return false;
    }
    return holder.readLine().trimmed() == "held";
}

void TestFileLock::anotherProgramsLockIsInUseUntilItIsKilled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tester.lock"));
    QProcess holder;
    QVERIFY(startHolder(holder, path));

    FileLock lock;
    QCOMPARE(lock.tryLock(path, FileLock::Kind::Made), FileLock::Result::InUse);
    QCOMPARE(lock.tryLock(path, FileLock::Kind::Made, 300), FileLock::Result::InUse);
    QCOMPARE(lock.tryLock(path, FileLock::Kind::Existing), FileLock::Result::InUse);
    QVERIFY(!lock.isLocked());
    // Others still read and write the locked file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write("x"), 1);
    file.close();

    // A holder that is killed removes nothing, yet its lock is gone with it.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(lock.tryLock(path, FileLock::Kind::Made), FileLock::Result::Taken);
    QVERIFY(lock.isLocked());
    // And a program that comes after this one finds it in use in turn.
    QProcess next;
    next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("hold"), path});
    QVERIFY(next.waitForFinished(10000));
    QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("in use"));
}

void TestFileLock::aWaitEndsWhenTheHolderLetsGo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.lock"));
    QProcess holder;
    QVERIFY(startHolder(holder, path, 500));
    FileLock lock;
    QCOMPARE(lock.tryLock(path, FileLock::Kind::Made, 20000), FileLock::Result::Taken);
    // Let go by the holder itself: the holder's file went and this one is made anew.
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(QFileInfo::exists(path));
}

void TestFileLock::aMadeFileGoesWithTheLockAnExistingOneStays()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made.lock"));
    {
        FileLock lock;
        QCOMPARE(lock.tryLock(made, FileLock::Kind::Made), FileLock::Result::Taken);
        QVERIFY(QFileInfo::exists(made));
        // Taken again by this program, it is the same lock: the second take waits for the first.
        FileLock second;
        QCOMPARE(second.tryLock(made, FileLock::Kind::Made), FileLock::Result::InUse);
    }
    QVERIFY(!QFileInfo::exists(made));

    const QString existing = dir.filePath(QStringLiteral("node"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("kept"), 4);
    file.close();
    {
        FileLock lock;
        QCOMPARE(lock.tryLock(existing, FileLock::Kind::Existing), FileLock::Result::Taken);
        // A Made lock on the same file while held is in use; let go, it takes the file's place.
        FileLock other;
        QCOMPARE(other.tryLock(existing, FileLock::Kind::Made), FileLock::Result::InUse);
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

void TestFileLock::aLockThatCannotBeTakenSaysWhy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case
    {
        const char *name;
        QString path;
        FileLock::Kind kind;
        std::error_code error; // empty: any error
    };
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    const Case cases[] = {
        {"folder missing", dir.filePath(QStringLiteral("missing/x.lock")), FileLock::Kind::Made,
         missing},
        {"existing file missing", dir.filePath(QStringLiteral("gone")), FileLock::Kind::Existing,
         missing},
        {"a folder in a made file's place",
         dir.filePath(QStringLiteral("folder")),
         FileLock::Kind::Made,
         {}},
        {"no name", QString(), FileLock::Kind::Made, {}},
    };
    for (const Case &c : cases) {
        FileLock lock;
        QVERIFY2(lock.tryLock(c.path, c.kind, 100) == FileLock::Result::Failed, c.name);
        QVERIFY2(!lock.isLocked(), c.name);
        QVERIFY2(!lock.reason().isEmpty(), c.name);
        if (c.error)
            QVERIFY2(lock.error() == c.error, qPrintable(QStringLiteral("%1: %2").arg(
                                                  QLatin1String(c.name), lock.reason())));
    }
    // Nothing was made where a lock failed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("folder")});
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("hold")) {
        FileLock lock;
        const FileLock::Result result = lock.tryLock(arguments.at(2), FileLock::Kind::Made);
        std::fputs(result == FileLock::Result::Taken   ? "held\n"
                   : result == FileLock::Result::InUse ? "in use\n"
                                                       : "failed\n",
                   stdout);
        std::fflush(stdout);
        if (result == FileLock::Result::Taken)
            QThread::msleep(arguments.size() > 3 ? arguments.at(3).toULong() : 60000);
        return result == FileLock::Result::Taken ? 0 : 1;
    }
    TestFileLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filelock.moc"
