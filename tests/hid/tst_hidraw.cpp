// What HidapiPlatform_linux.cpp asks of hidraw and sysfs: why an open failed, and a node's
// report descriptor. Linux's only, as hidraw is.
#include "hid/Hidraw.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TestHidraw : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classifyOpenFailure_data();
    void classifyOpenFailure();
    void descriptorFromSysfs();

private:
    QTemporaryDir m_dir;
    QString m_plainFile;
};

void TestHidraw::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plainFile = m_dir.filePath(QStringLiteral("not-a-hidraw-node"));
    QFile file(m_plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void TestHidraw::classifyOpenFailure_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("openErrno");
    QTest::addColumn<HidOpenError>("expected");

    const QString missing = m_dir.filePath(QStringLiteral("hidraw99"));
    QTest::newRow("EACCES") << m_plainFile << EACCES << HidOpenError::PermissionDenied;
    QTest::newRow("EPERM") << m_plainFile << EPERM << HidOpenError::PermissionDenied;
    QTest::newRow("node gone, ENOENT") << missing << ENOENT << HidOpenError::Gone;
    QTest::newRow("node gone, errno lost") << missing << 0 << HidOpenError::Gone;
    QTest::newRow("ENODEV") << m_plainFile << ENODEV << HidOpenError::Gone;
    QTest::newRow("not hidraw") << m_plainFile << ENOTTY << HidOpenError::Other;

    // Root may open any node, so only another user can see the mode check at work.
    if (::geteuid() != 0) {
        const QString locked = m_dir.filePath(QStringLiteral("locked"));
        QFile file(locked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        QTest::newRow("errno lost, node not ours") << locked << 0 << HidOpenError::PermissionDenied;
    }
}

void TestHidraw::classifyOpenFailure()
{
    QFETCH(QString, path);
    QFETCH(int, openErrno);
    QFETCH(HidOpenError, expected);

    QCOMPARE(Hidraw::classifyOpenFailure(path, openErrno), expected);
}

// A fake sysfs in which /dev/null, a real character device, poses as a hidraw node.
void TestHidraw::descriptorFromSysfs()
{
    struct stat node;
    QVERIFY(::stat("/dev/null", &node) == 0);
    const QString number =
        QStringLiteral("%1:%2").arg(major(node.st_rdev)).arg(minor(node.st_rdev));

    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QDir root(sysfs.path());
    const QString dir = QStringLiteral("dev/char/") + number;
    QVERIFY(root.mkpath(dir + QStringLiteral("/device")));
    QVERIFY(root.mkpath(QStringLiteral("class/hidraw")));
    QVERIFY(root.mkpath(QStringLiteral("class/mem")));
    const QByteArray descriptor("\x06\x00\xff\x09\x01\xa1\x01\xc0", 8);
    QFile file(root.filePath(dir + QStringLiteral("/device/report_descriptor")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(descriptor);
    file.close();
    const QString subsystem = root.filePath(dir + QStringLiteral("/subsystem"));

    QVERIFY(QFile::link(root.filePath(QStringLiteral("class/hidraw")), subsystem));
    QCOMPARE(Hidraw::readReportDescriptor(QStringLiteral("/dev/null"), root.path()), descriptor);
    // The same number through a symlink, as a rule that names the node would make.
    const QString alias = sysfs.filePath(QStringLiteral("kvl"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), alias));
    QCOMPARE(Hidraw::readReportDescriptor(alias, root.path()), descriptor);
    // Not a character device at all.
    QVERIFY(Hidraw::readReportDescriptor(m_plainFile, root.path()).isEmpty());

    // A character device of another subsystem.
    QVERIFY(QFile::remove(subsystem));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("class/mem")), subsystem));
    QVERIFY(Hidraw::readReportDescriptor(QStringLiteral("/dev/null"), root.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestHidraw)
#include "tst_hidraw.moc"
