// What hidapi leaves to the system, as every platform must answer it for paths that lead to no
// HID device, and the lock's place, which every program must find the same.
#include "files/FileLock.h"
#include "hid/HidapiPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestHidapiPlatform : public QObject
{
    Q_OBJECT
private slots:
    void aPathThatIsNoHidDeviceIsNotDescribed();
    void everyProgramFindsTheSameLock();
};

void TestHidapiPlatform::aPathThatIsNoHidDeviceIsNotDescribed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a device");
    file.close();
    const QString missing = dir.filePath(QStringLiteral("missing"));

    struct Case
    {
        const char *name;
        QString path;
        HidOpenError expected;
    };
    for (const Case &c : {Case{"gone", missing, HidOpenError::Gone},
                          Case{"a plain file", plain, HidOpenError::Other}}) {
        HidOpenError why = HidOpenError::None;
        QVERIFY2(!HidapiPlatform::describe(c.path, &why), c.name);
        QVERIFY2(why == c.expected, c.name);
    }
    QCOMPARE(HidapiPlatform::classifyOpenFailure(missing, ENOENT), HidOpenError::Gone);
}

void TestHidapiPlatform::everyProgramFindsTheSameLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two devices of the platform's own kind of path; only the path decides.
    const QString first = dir.filePath(QStringLiteral("hidraw3"));
    const QString second = dir.filePath(QStringLiteral("hidraw4"));
    for (const QString &path : {first, second}) {
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    const HidLockName a = HidapiPlatform::lockName(first);
    QCOMPARE(HidapiPlatform::lockName(first).path, a.path);
    QCOMPARE(HidapiPlatform::lockName(first).kind, a.kind);
    QVERIFY(HidapiPlatform::lockName(second).path != a.path);
    // It can be locked, and a second lock on it is in use.
    FileLock lock;
    QCOMPARE(lock.tryLock(a.path, a.kind == HidLockName::Kind::LockFile ? FileLock::Kind::Made
                                                                        : FileLock::Kind::Existing),
             FileLock::Result::Taken);
    FileLock other;
    QCOMPARE(other.tryLock(a.path, FileLock::Kind::Existing), FileLock::Result::InUse);
}

QTEST_GUILESS_MAIN(TestHidapiPlatform)
#include "tst_hidapiplatform.moc"
