// Saving a file over one the user may not write.
#include "files/SafeSave.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// These tests save over a file whose mode forbids writing: an ordinary user must be refused and
// the old bytes kept, while root's save must go through. Root is not bound by mode bits, so under
// root the refusal test starts this same program again through setpriv as user 65534. The target's
// path travels in KVL_TEST_SAVE_TARGET, and the child's exit code brings the result back.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The mode changes after the write, while the file is still open. Permission is checked on
// opening, so bytes still buffered reach the disk on closing.
bool writeReadOnly(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

class TestSafeSave : public QObject
{
    Q_OBJECT
private slots:
    void readOnlyFileIsRefused();
    void rootMayWriteAReadOnlyFile();
};

void TestSafeSave::readOnlyFileIsRefused()
{
    // The unprivileged run: its own read-only file, in its own folder that it
    // may write, so a new file beside it could take its name.
    const QString given = qEnvironmentVariable("KVL_TEST_SAVE_TARGET");
    // A set variable marks the child, which must take this branch and not start another child. An
    // ordinary user comes here directly and makes the file itself.
    if (!given.isEmpty() || !TestAccess::runsAsRoot()) {
        QTemporaryDir dir;
        const QString target = given.isEmpty() ? dir.filePath(QStringLiteral("ro.txt")) : given;
        if (given.isEmpty())
            QVERIFY(writeReadOnly(target, "old\r\n"));
        const SafeSave::Outcome outcome = SafeSave::save(target, "new\r\n");
        QCOMPARE(outcome.stage, SafeSave::Stage::CannotCreate);
        QVERIFY(outcome.error == std::errc::permission_denied);
        QVERIFY(outcome.existed && outcome.unchanged);
        QCOMPARE(readFile(target), QByteArray("old\r\n"));
        // Nothing left beside it.
        QCOMPARE(QDir(QFileInfo(target).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});
        return;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("needs setpriv to play an unprivileged user");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ro.txt"));
    QVERIFY(writeReadOnly(target, "old\r\n"));
    // The folder is handed over too: QTemporaryDir makes it for its owner alone, and the child
    // must be refused by the file's mode, not by the folder's.
    for (const QString &path : {dir.path(), target})
        QVERIFY(TestAccess::giveToNobody(path));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVL_TEST_SAVE_TARGET"), target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The last argument limits the child to this one test. Clearing the groups keeps root's extra
    // ones from granting access.
    child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("readOnlyFileIsRefused")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    QCOMPARE(readFile(target), QByteArray("old\r\n"));
}

void TestSafeSave::rootMayWriteAReadOnlyFile()
{
    if (!TestAccess::runsAsRoot())
        QSKIP("needs root");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ro.txt"));
    QVERIFY(writeReadOnly(target, "old\r\n"));
    QVERIFY(SafeSave::save(target, "new\r\n").ok());
    QCOMPARE(readFile(target), QByteArray("new\r\n"));
    // The mode writeReadOnly set, r--r--r--, must outlast the replacement of the contents.
    QCOMPARE(TestAccess::modeOf(target), 0444);
}

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
