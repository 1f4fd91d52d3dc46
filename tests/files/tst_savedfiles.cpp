// Saving, reading and making folders as every platform must: the same outcomes on Linux and
// Windows.
#include "files/CreateFolders.h"
#include "files/DiskFile.h"
#include "files/PcFile.h"
#include "files/SafeSave.h"
#include "files/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// These tests run the file helpers on real temporary folders and check both what they return and
// what is left on disk. Saves go through SafeSave::save, reads through PcFile::load, new folders
// through createFolders and listings through DiskFile::listFolder. The small helpers here use
// plain Qt calls instead, so the code under test does not vouch for itself. Errors are compared
// with std::errc conditions, which match the differing system codes of Linux and Windows.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are included so that a leftover temporary file would show. Sorting by
// name lets callers compare with a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSavedFiles : public QObject
{
    Q_OBJECT
private slots:
    void aSaveReplacesTheFileWhole();
    void aSaveThatCannotBeMadeLeavesAllAsItWas();
    void loadSaysWhyAFileCannotBeRead();
    void foldersAreMadeFromTheTopDown();
    void aFolderIsListedWholeOrNotAtAll();
    void systemWordsEndWithoutADot();
};

void TestSavedFiles::aSaveReplacesTheFileWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Wheat slot 1.txt"));
    QVERIFY(SafeSave::save(path, "first\r\n").ok());
    QCOMPARE(readFile(path), QByteArray("first\r\n"));
    const SafeSave::Outcome again = SafeSave::save(path, "second, longer\r\n");
    QVERIFY(again.ok());
    // This is how a caller tells a replaced file from a new one.
    QVERIFY(again.existed);
    // The bytes as given, CR LF kept; nothing left beside it.
    QCOMPARE(readFile(path), QByteArray("second, longer\r\n"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Wheat slot 1.txt")});
    // Whatever way the new contents got there, the user must still be able to write the file
    // afterwards.
    QVERIFY(QFileInfo(path).isWritable());
}

// Three saves fail for different reasons in one folder, and the listing at the end covers them
// all: no missing folder made, no temporary file left.
void TestSavedFiles::aSaveThatCannotBeMadeLeavesAllAsItWas()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString readOnly = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(readOnly, "old\r\n"));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case
    {
        const char *name;
        QString path;
        std::errc error;
        // Whether anything stood at the path before the save. A folder counts, though it cannot be
        // replaced.
        bool existed;
    };
    const Case cases[] = {
        {"a folder", dir.filePath(QStringLiteral("folder")), std::errc::is_a_directory, true},
        {"in a folder that is missing", dir.filePath(QStringLiteral("missing/new.txt")),
         std::errc::no_such_file_or_directory, false},
    };
    for (const Case &c : cases) {
        const SafeSave::Outcome outcome = SafeSave::save(c.path, "new\r\n");
        QVERIFY2(outcome.stage == SafeSave::Stage::CannotCreate, c.name);
        // The failure text carries the system's own words, since a bare mismatch would not tell
        // which error came instead.
        QVERIFY2(outcome.error == c.error,
                 qPrintable(QStringLiteral("%1: %2").arg(
                     QLatin1String(c.name), QString::fromStdString(outcome.error.message()))));
        QCOMPARE(outcome.existed, c.existed);
    }
    // A read-only file, unless this user may write it all the same (root on Linux).
    const SafeSave::Outcome refused = SafeSave::save(readOnly, "new\r\n");
    // If the save went through, there is no refusal to check, and the listing below still applies.
    if (!refused.ok()) {
        QCOMPARE(refused.stage, SafeSave::Stage::CannotCreate);
        QVERIFY(refused.error == std::errc::permission_denied);
        QVERIFY(refused.existed && refused.unchanged);
        QCOMPARE(readFile(readOnly), QByteArray("old\r\n"));
    }
    // Windows does not delete a read-only file, so without this the temporary folder could not be
    // cleared away.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(entries(dir.path()),
             QStringList({QStringLiteral("folder"), QStringLiteral("kept.txt")}));
    QVERIFY(entries(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

void TestSavedFiles::loadSaysWhyAFileCannotBeRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Calibration.txt"));
    QVERIFY(writeFile(file, "C\r\nline\r\n"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const PcFile::Loaded loaded = PcFile::load(file);
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.bytes, QByteArray("C\r\nline\r\n"));
    // Only as much as asked for: enough to tell a file that is too large.
    QCOMPARE(PcFile::load(file, PcFile::Follow::Links, 3).bytes, QByteArray("C\r\n"));

    const PcFile::Loaded missing = PcFile::load(dir.filePath(QStringLiteral("gone.txt")));
    QVERIFY(!missing.ok());
    QVERIFY(missing.error == std::errc::no_such_file_or_directory);
    // Linux lets a folder be opened for reading and fails at the read, so load must report that
    // too and not return an empty file as a success.
    const PcFile::Loaded folder = PcFile::load(dir.filePath(QStringLiteral("folder")));
    QVERIFY(!folder.ok());
    QVERIFY(folder.error == std::errc::is_a_directory);
}

void TestSavedFiles::foldersAreMadeFromTheTopDown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList made;
    const QString deep = dir.filePath(QStringLiteral("a/b c/d"));
    // An empty string means success; anything else is the reason for the failure.
    QCOMPARE(createFolders(deep, &made), QString());
    QVERIFY(QFileInfo(deep).isDir());
    // The list names each new folder, parents before children, with full paths.
    QCOMPARE(made, QStringList({dir.filePath(QStringLiteral("a")),
                                dir.filePath(QStringLiteral("a/b c")), deep}));
    // Again: all there, nothing made.
    made.clear();
    QCOMPARE(createFolders(deep, &made), QString());
    QVERIFY(made.isEmpty());
    // A file in the way is said, and nothing is made under it.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "x"));
    // The list was empty before this call, so it also shows that a failed call adds nothing.
    QVERIFY(!createFolders(dir.filePath(QStringLiteral("file/sub")), &made).isEmpty());
    QVERIFY(made.isEmpty());
}

void TestSavedFiles::aFolderIsListedWholeOrNotAtAll()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"b.txt", ".hidden", "A name with spaces.txt"})
        QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    std::error_code error;
    // An empty optional means the listing failed, which keeps that apart from a folder with
    // nothing in it.
    const std::optional<QStringList> names = DiskFile::listFolder(dir.path(), &error);
    QVERIFY(names);
    QVERIFY(!error);
    // The order counts: "." sorts before capitals and capitals before small letters, and the
    // entries "." and ".." are left out.
    QCOMPARE(*names,
             QStringList({QStringLiteral(".hidden"), QStringLiteral("A name with spaces.txt"),
                          QStringLiteral("b.txt"), QStringLiteral("sub")}));
    // The same error object is used again: clear after the good listing, it must be set by this
    // one.
    QVERIFY(!DiskFile::listFolder(dir.filePath(QStringLiteral("missing")), &error));
    QVERIFY(error == std::errc::no_such_file_or_directory);
}

// The messages put the system's words in a sentence of their own ("Cannot read X: WORDS.").
// Windows' words come with a dot of their own, which would be said twice.
void TestSavedFiles::systemWordsEndWithoutADot()
{
    // The range takes in numbers the system has no error for. Those need words too, as a message
    // would otherwise end in nothing.
    for (int code = 1; code < 300; ++code) {
        const QString words = systemMessage(std::error_code(code, std::system_category()));
        QVERIFY2(!words.isEmpty() && !words.endsWith(QLatin1Char('.')), qPrintable(words));
    }
}

QTEST_GUILESS_MAIN(TestSavedFiles)
#include "tst_savedfiles.moc"
