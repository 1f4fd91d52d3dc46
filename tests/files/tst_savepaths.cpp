// Saving under the names people type on either system: spaces, a long path, a read-only file
// and a missing folder. Each save either writes the whole file or says why and leaves the old
// one as it was.
#include "files/SafeSave.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TestSavePaths : public QObject
{
    Q_OBJECT
private slots:
    void saveKeepsOrReplacesWhole_data();
    void saveKeepsOrReplacesWhole();
};

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestSavePaths::saveKeepsOrReplacesWhole_data()
{
    QTest::addColumn<QString>("name"); // below the test folder
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<SafeSave::Stage>("stage");

    QTest::newRow("spaces") << "my files/Rye Grain 9.txt" << false << false << true
                            << SafeSave::Stage::Done;
    QTest::newRow("spaces, over an old file")
        << "my files/Rye Grain 9.txt" << true << false << true << SafeSave::Stage::Done;
    // Five folders of 60 characters: past the 260 characters Windows once allowed a path.
    const QString deep = QString(QStringLiteral("f").repeated(60) + QLatin1Char('/')).repeated(5);
    QTest::newRow("past 260 characters")
        << deep + QStringLiteral("long.txt") << true << false << true << SafeSave::Stage::Done;
    QTest::newRow("read-only old file")
        << "kept.txt" << true << true << false << SafeSave::Stage::CannotCreate;
    // Windows keeps these names for its devices, with any extension too: a save to nul.txt
    // would go to the device and keep nothing, so it is refused. Elsewhere they are plain names.
    const bool windows = QSysInfo::productType() == QLatin1String("windows");
    for (const char *reserved : {"nul.txt", "COM1.csv"}) {
        QTest::newRow(reserved) << QString::fromLatin1(reserved) << false << false << !windows
                                << (windows ? SafeSave::Stage::CannotCreate
                                            : SafeSave::Stage::Done);
    }
    QTest::newRow("missing folder")
        << "no such folder/x.txt" << false << false << false << SafeSave::Stage::CannotCreate;
}

void TestSavePaths::saveKeepsOrReplacesWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, oldFile);
    QFETCH(bool, readOnly);
    QFETCH(bool, saved);
    QFETCH(SafeSave::Stage, stage);
    if (readOnly && TestAccess::runsAsRoot())
        QSKIP("root writes through a read-only mode");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (!name.startsWith(QLatin1String("no such folder")))
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray old = "old contents\r\n";
    if (oldFile)
        QVERIFY(put(path, old));
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    const QByteArray fresh = "P\r\n55\r\nRye Grain\r\n9.5\r\n";
    const SafeSave::Outcome outcome = SafeSave::save(path, fresh);
    QCOMPARE(outcome.ok(), saved);
    QCOMPARE(outcome.stage, stage);
    QCOMPARE(outcome.existed, oldFile);
    if (saved) {
        QCOMPARE(bytesOf(path), fresh);
    } else {
        QVERIFY(outcome.unchanged);
        QCOMPARE(bytesOf(path), oldFile ? old : QByteArray("<missing>"));
    }
    // Nothing beside it: no temporary file left over.
    const QStringList beside = QDir(QFileInfo(path).path()).entryList(QDir::Files);
    QCOMPARE(beside, (oldFile || saved) ? QStringList{QFileInfo(path).fileName()} : QStringList{});
    if (readOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QTEST_GUILESS_MAIN(TestSavePaths)
#include "tst_savepaths.moc"
