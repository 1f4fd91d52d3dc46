// The paths people type on either system, for every path the program takes from a user: Save,
// File > Open and the send check, the folders a backup makes, a backup's target and the folder
// a restore, diff or sync reads. Names with spaces, drive letters and backslashes, shares, a
// path past 260 characters, reserved names, names that differ only in case, a file another
// program holds, and a read-only file or folder. Each either does the whole job or says why
// and leaves every file as it was, and none waits long.
#include "files/CreateFolders.h"
#include "files/DiskFile.h"
#include "files/PcFile.h"
#include "files/SafeSave.h"
#include "files/SystemError.h"
#include "files/WinPath.h"
#include "fleet/Backup.h"
#include "fleet/FileSet.h"
#include "fleet/StationFolders.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <system_error>

Q_DECLARE_METATYPE(std::error_code)

namespace {

const bool kWindows = QSysInfo::productType() == QLatin1String("windows");
// A share nobody serves. On Linux a leading "//" is the root folder, so share rows are Windows'.
const QString kShare = QStringLiteral("//kvl-no-such-server/share");
// Five folders of 60 characters: past the 260 characters Windows once allowed a path.
const QString kDeep = QString(QStringLiteral("f").repeated(60) + QLatin1Char('/')).repeated(5);
// A share that does not answer, or any other path, is said within this.
constexpr qint64 kBoundMs = 10000;

// What is on disk before the call.
enum class Setup {
    Nothing,
    OldFile,
    ReadOnlyFile,      // an old file without write permission
    HeldFile,          // an old file another program holds open, shared with nobody (Windows)
    ReadOnlyFolder,    // the file's folder may not be written; with an old file in it
    ReadOnlyFolderNew, // the same, without the file
};

// How the path is written: as Qt gives it, with backslashes (C:\x\y.txt), or with both.
enum class Spelling { Slashes, Backslashes, Mixed };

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

QString spelled(const QString &path, Spelling spelling)
{
    if (spelling == Spelling::Slashes)
        return path;
    QString text = QDir::toNativeSeparators(path);
    if (spelling == Spelling::Mixed) {
        bool slash = false;
        for (QChar &c : text) {
            if (c == QLatin1Char('\\') && (slash = !slash))
                c = QLatin1Char('/');
        }
    }
    return text;
}

const QByteArray kOld = "old contents\r\n";
const QByteArray kFresh = "P\r\n55\r\nRye Grain\r\n9.5\r\n";

// The starting point of one row, undone when it goes: modes given back, the hold let go.
class Scene
{
public:
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
    explicit Scene(const QString &name) : m_path(absolute(name)) {}
    ~Scene()
    {
        m_held.reset();
        if (m_folderDenied)
            TestAccess::denyWrites(QFileInfo(m_path).path(), false);
        if (m_fileReadOnly)
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool valid() const { return m_dir.isValid(); }
    // Lets go of the other program's hold, to read what is there.
    void release() { m_held.reset(); }
    const QString &path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Empty when set up; otherwise why the case cannot be set up on this system. A read-only
    // file or folder that is only read need not stop this user's writes (root's, or under Wine).
    QString setUp(Setup setup, const QByteArray &old = kOld, bool writes = true)
    {
        if (m_path.startsWith(kShare))
            return QString();
        if (!m_path.contains(QLatin1String("no such folder")) &&
            !QDir().mkpath(QFileInfo(m_path).path()))
            return QStringLiteral("cannot make the folder");
        if (setup != Setup::Nothing && setup != Setup::ReadOnlyFolderNew && !put(m_path, old))
            return QStringLiteral("cannot write the old file");
        switch (setup) {
        case Setup::Nothing:
        case Setup::OldFile:
            break;
        case Setup::ReadOnlyFile:
            if (writes && TestAccess::runsAsRoot())
                return QStringLiteral("root writes through a read-only mode");
            m_fileReadOnly = true;
            if (!QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ReadUser))
                return QStringLiteral("cannot make the file read-only");
            break;
        case Setup::HeldFile:
            m_held = TestAccess::holdUnshared(m_path);
            if (!m_held)
                return QStringLiteral("no system open here shuts other programs out");
            break;
        case Setup::ReadOnlyFolder:
        case Setup::ReadOnlyFolderNew:
            m_folderDenied = true;
            if (!TestAccess::denyWrites(QFileInfo(m_path).path(), true) && writes)
                return QStringLiteral("this user writes the folder whatever it is set to");
            break;
        }
        return QString();
    }

private:
    QString absolute(const QString &name) const
    {
        return name.startsWith(QLatin1String("//")) ? name : m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<void> m_held;
    bool m_folderDenied = false;
    bool m_fileReadOnly = false;
};

std::error_code denied()
{
    return std::make_error_code(std::errc::permission_denied);
}

std::error_code missing()
{
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

} // namespace

class TestSavePaths : public QObject
{
    Q_OBJECT
private slots:
    void windowsPathForm_data();
    void windowsPathForm();
    void saveKeepsOrReplacesWhole_data();
    void saveKeepsOrReplacesWhole();
    void openReadsOrSaysWhy_data();
    void openReadsOrSaysWhy();
    void foldersAreMadeOrSaid_data();
    void foldersAreMadeOrSaid();
    void backupTargetsAndFoldersSayWhy_data();
    void backupTargetsAndFoldersSayWhy();
    void namesThatDifferOnlyInCase();
};

// The text the wide file calls get, from an absolute clean path: a pure function, so tested
// on every platform.
void TestSavePaths::windowsPathForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");
    const QString longName = QStringLiteral("n").repeated(250);
    QTest::newRow("drive letter") << "C:/Users/Ann/Rye Grain.txt"
                                  << "C:\\Users\\Ann\\Rye Grain.txt";
    QTest::newRow("mixed slashes") << "Z:\\tmp/kvl\\x.txt"
                                   << "Z:\\tmp\\kvl\\x.txt";
    QTest::newRow("share") << "//server/share/dir/file.txt"
                           << "\\\\server\\share\\dir\\file.txt";
    QTest::newRow("long, drive letter") << "C:/" + longName << "\\\\?\\C:\\" + longName;
    // Not \\?\\\server: the system would take "\server" for a folder of the local machine.
    QTest::newRow("long, share") << "//server/share/" + longName
                                 << "\\\\?\\UNC\\server\\share\\" + longName;
    QTest::newRow("long, already in the long form")
        << "\\\\?\\UNC\\server\\share\\" + longName << "\\\\?\\UNC\\server\\share\\" + longName;
    QTest::newRow("247 characters stay short")
        << "C:/" + longName.left(244) << "C:\\" + longName.left(244);
}

void TestSavePaths::windowsPathForm()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QCOMPARE(winPathForm(path), form);
}

void TestSavePaths::saveKeepsOrReplacesWhole_data()
{
    QTest::addColumn<QString>("name"); // below the test folder, or a share
    QTest::addColumn<Spelling>("spelling");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<std::error_code>("error"); // empty: saved
    QTest::addColumn<SafeSave::Stage>("stage");

    using Stage = SafeSave::Stage;
    const QString spaces = QStringLiteral("my files/Rye Grain 9.txt");
    QTest::newRow("spaces") << spaces << Spelling::Slashes << Setup::Nothing << std::error_code()
                            << Stage::Done;
    QTest::newRow("spaces, over an old file")
        << spaces << Spelling::Slashes << Setup::OldFile << std::error_code() << Stage::Done;
    QTest::newRow("past 260 characters") << kDeep + QStringLiteral("long.txt") << Spelling::Slashes
                                         << Setup::OldFile << std::error_code() << Stage::Done;
    QTest::newRow("read-only old file") << "kept.txt" << Spelling::Slashes << Setup::ReadOnlyFile
                                        << denied() << Stage::CannotCreate;
    // A folder that may not be written: an old file in it is written where it is, a new one
    // cannot be made.
    QTest::newRow("read-only folder, over an old file")
        << spaces << Spelling::Slashes << Setup::ReadOnlyFolder << std::error_code() << Stage::Done;
    QTest::newRow("read-only folder, a new file")
        << spaces << Spelling::Slashes << Setup::ReadOnlyFolderNew << denied()
        << Stage::CannotCreate;
    QTest::newRow("missing folder") << "no such folder/x.txt" << Spelling::Slashes << Setup::Nothing
                                    << missing() << Stage::CannotCreate;
    if (!kWindows)
        return; // the rest is Windows': its devices, its separators, its shares and holds
    // Windows keeps these names for its devices, with any extension too: a save to nul.txt
    // would go to the device and keep nothing, so it is refused. Elsewhere they are plain names.
    for (const char *reserved : {"nul.txt", "COM1.csv"}) {
        QTest::newRow(reserved) << QString::fromLatin1(reserved) << Spelling::Slashes
                                << Setup::Nothing
                                << std::make_error_code(std::errc::invalid_argument)
                                << Stage::CannotCreate;
    }
    QTest::newRow("backslashes, over an old file")
        << spaces << Spelling::Backslashes << Setup::OldFile << std::error_code() << Stage::Done;
    QTest::newRow("mixed slashes, past 260 characters")
        << kDeep + QStringLiteral("long.txt") << Spelling::Mixed << Setup::Nothing
        << std::error_code() << Stage::Done;
    QTest::newRow("a share nobody serves")
        << kShare + QStringLiteral("/Rye.txt") << Spelling::Backslashes << Setup::Nothing
        << missing() << Stage::CannotCreate;
    QTest::newRow("held by another program")
        << spaces << Spelling::Slashes << Setup::HeldFile << TestAccess::sharingViolation()
        << Stage::CannotCreate;
}

void TestSavePaths::saveKeepsOrReplacesWhole()
{
    QFETCH(QString, name);
    QFETCH(Spelling, spelling);
    QFETCH(Setup, setup);
    QFETCH(std::error_code, error);
    QFETCH(SafeSave::Stage, stage);

    Scene scene(name);
    QVERIFY(scene.valid());
    if (const QString why = scene.setUp(setup); !why.isEmpty())
        QSKIP(qPrintable(why));
    const bool oldFile = setup != Setup::Nothing && setup != Setup::ReadOnlyFolderNew;

    QElapsedTimer timer;
    timer.start();
    const SafeSave::Outcome outcome = SafeSave::save(spelled(scene.path(), spelling), kFresh);
    QVERIFY2(timer.elapsed() < kBoundMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(outcome.error == error, qPrintable(systemMessage(outcome.error)));
    // The system's words go into sentences of the program's own, which end them.
    QVERIFY2(!outcome.error || !systemMessage(outcome.error).endsWith(QLatin1Char('.')),
             qPrintable(systemMessage(outcome.error)));
    QCOMPARE(outcome.stage, stage);
    QCOMPARE(outcome.existed, oldFile);
    scene.release();
    if (outcome.ok()) {
        QCOMPARE(bytesOf(scene.path()), kFresh);
    } else {
        QVERIFY(outcome.unchanged);
        QCOMPARE(bytesOf(scene.path()), oldFile ? kOld : QByteArray("<missing>"));
    }
    // Nothing beside it: no temporary file left over.
    if (!scene.path().startsWith(kShare)) {
        const QStringList beside = QDir(QFileInfo(scene.path()).path())
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(beside, (oldFile || outcome.ok()) ? QStringList{QFileInfo(scene.path()).fileName()}
                                                   : QStringList{});
    }
}

// File > Open, and the send check, which reads the file the same way: every file that is there
// is read, however it is written and whatever its permission; a file held open by another
// program is said, as is one that is not there.
void TestSavePaths::openReadsOrSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("asked"); // the name the user gives, when not `name`
    QTest::addColumn<Spelling>("spelling");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<std::error_code>("error");

    const QString spaces = QStringLiteral("my files/Rye Grain 9.txt");
    QTest::newRow("spaces") << spaces << QString() << Spelling::Slashes << Setup::OldFile
                            << std::error_code();
    QTest::newRow("past 260 characters")
        << kDeep + QStringLiteral("long.txt") << QString() << Spelling::Slashes << Setup::OldFile
        << std::error_code();
    QTest::newRow("read-only file")
        << spaces << QString() << Spelling::Slashes << Setup::ReadOnlyFile << std::error_code();
    QTest::newRow("read-only folder")
        << spaces << QString() << Spelling::Slashes << Setup::ReadOnlyFolder << std::error_code();
    // Windows finds a file in any letter case; Linux's names are exact.
    QTest::newRow("other letter case")
        << spaces << QStringLiteral("my files/RYE grain 9.TXT") << Spelling::Slashes
        << Setup::OldFile << (kWindows ? std::error_code() : missing());
    if (!kWindows)
        return; // separators, shares and holds are Windows'
    QTest::newRow("backslashes") << spaces << QString() << Spelling::Backslashes << Setup::OldFile
                                 << std::error_code();
    QTest::newRow("mixed slashes, past 260 characters")
        << kDeep + QStringLiteral("long.txt") << QString() << Spelling::Mixed << Setup::OldFile
        << std::error_code();
    QTest::newRow("a share nobody serves") << kShare + QStringLiteral("/Rye.txt") << QString()
                                           << Spelling::Backslashes << Setup::Nothing << missing();
    QTest::newRow("held by another program") << spaces << QString() << Spelling::Slashes
                                             << Setup::HeldFile << TestAccess::sharingViolation();
}

void TestSavePaths::openReadsOrSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, asked);
    QFETCH(Spelling, spelling);
    QFETCH(Setup, setup);
    QFETCH(std::error_code, error);

    Scene scene(name);
    QVERIFY(scene.valid());
    if (const QString why = scene.setUp(setup, kFresh, false); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString path = asked.isEmpty() ? scene.path() : QDir(scene.folder()).filePath(asked);
    QElapsedTimer timer;
    timer.start();
    const PcFile::Loaded loaded = PcFile::load(spelled(path, spelling));
    QVERIFY2(timer.elapsed() < kBoundMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(loaded.error == error, qPrintable(systemMessage(loaded.error)));
    QVERIFY2(!loaded.error || !systemMessage(loaded.error).endsWith(QLatin1Char('.')),
             qPrintable(systemMessage(loaded.error)));
    QVERIFY(!loaded.notRegular);
    QCOMPARE(loaded.bytes, error ? QByteArray() : kFresh);
    if (!error)
        QCOMPARE(PcFile::check(loaded.bytes), PcFile::Check::Ok);
}

// The folders a backup target needs, made from the top down, or the system's words for the
// first that cannot be.
void TestSavePaths::foldersAreMadeOrSaid_data()
{
    QTest::addColumn<QString>("name"); // the folder to make, below the test folder
    QTest::addColumn<Spelling>("spelling");
    QTest::addColumn<Setup>("setup");  // of a file "x" in the folder that is there
    QTest::addColumn<QString>("said"); // empty: made

    const QString deep = kDeep + QStringLiteral("backups/KVL 1");
    QTest::newRow("spaces, past 260 characters")
        << deep << Spelling::Slashes << Setup::Nothing << QString();
    QTest::newRow("below a read-only folder")
        << "there/x" << Spelling::Slashes << Setup::ReadOnlyFolderNew << systemMessage(denied());
    if (!kWindows)
        return;
    QTest::newRow("mixed slashes, past 260 characters")
        << deep << Spelling::Mixed << Setup::Nothing << QString();
    QTest::newRow("a share nobody serves")
        << kShare + QStringLiteral("/backups/KVL 1") << Spelling::Backslashes << Setup::Nothing
        << systemMessage(missing());
}

void TestSavePaths::foldersAreMadeOrSaid()
{
    QFETCH(QString, name);
    QFETCH(Spelling, spelling);
    QFETCH(Setup, setup);
    QFETCH(QString, said);

    // The folder above the one asked for is there; the setup applies to it.
    Scene scene(name);
    QVERIFY(scene.valid());
    if (const QString why = scene.setUp(setup); !why.isEmpty())
        QSKIP(qPrintable(why));
    QStringList made;
    QElapsedTimer timer;
    timer.start();
    const QString result = createFolders(spelled(scene.path(), spelling), &made);
    QVERIFY2(timer.elapsed() < kBoundMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(result, said);
    QCOMPARE(QFileInfo(scene.path()).isDir(), said.isEmpty());
    QCOMPARE(made.size(), said.isEmpty() ? 1 : 0);
}

// A backup's target, checked before the tester is touched, and a folder that restore, diff or
// sync reads: what cannot be used is named with its reason.
void TestSavePaths::backupTargetsAndFoldersSayWhy_data()
{
    QTest::addColumn<QString>("name"); // a file in the folder that is there
    QTest::addColumn<Spelling>("spelling");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("below"); // the target is that folder with this after it
    // checkBackupTarget's words, or their start where the system words the rest; %1 for the
    // folder.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("backup"); // the folder is a backup: a manifest lists the file
    // Why readFolder skips the file, or for a backup refuses the folder; empty: it is read.
    QTest::addColumn<QString>("read");

    const QString taken = QStringLiteral("%1 already exists; back up into a new folder.");
    const QString name = QStringLiteral("KVL 1/Rye Grain 9.txt");
    QTest::newRow("a folder with a file")
        << name << Spelling::Slashes << Setup::OldFile << QString() << taken << false << QString();
    QTest::newRow("a folder with a read-only file")
        << name << Spelling::Slashes << Setup::ReadOnlyFile << QString() << taken << false
        << QString();
    QTest::newRow("below a read-only folder")
        << name << Spelling::Slashes << Setup::ReadOnlyFolderNew << "/new/KVL 2"
        << QStringLiteral("Cannot create the folder %1/new: ") + systemMessage(denied()) +
               QLatin1Char('.')
        << false << QString();
    QTest::newRow("a backup with a read-only file")
        << name << Spelling::Slashes << Setup::ReadOnlyFile << QString() << taken << true
        << QString();
    if (!kWindows)
        return;
    // A restore reads every file of a backup first: one it cannot read refuses it whole.
    QTest::newRow("a backup with a file another program holds")
        << name << Spelling::Slashes << Setup::HeldFile << QString() << taken << true
        << QStringLiteral("Cannot read %1: ") + systemMessage(TestAccess::sharingViolation()) +
               QLatin1Char('.');
    QTest::newRow("backslashes") << name << Spelling::Backslashes << Setup::OldFile << QString()
                                 << taken << false << QString();
    QTest::newRow("a folder with a file another program holds")
        << name << Spelling::Slashes << Setup::HeldFile << QString() << taken << false
        << systemMessage(TestAccess::sharingViolation());
    QTest::newRow("on a share nobody serves")
        << kShare + QStringLiteral("/KVL 1/x.txt") << Spelling::Backslashes << Setup::Nothing
        << QString() << QStringLiteral("Cannot create the folder ") + kShare + QStringLiteral(": ")
        << false << QString();
}

void TestSavePaths::backupTargetsAndFoldersSayWhy()
{
    QFETCH(QString, name);
    QFETCH(Spelling, spelling);
    QFETCH(Setup, setup);
    QFETCH(QString, below);
    QFETCH(QString, target);
    QFETCH(bool, backup);
    QFETCH(QString, read);

    Scene scene(name);
    QVERIFY(scene.valid());
    if (backup) {
        Manifest manifest;
        manifest.serialNumber = QStringLiteral("KV-1");
        manifest.model = QStringLiteral("KVL");
        manifest.date = QDateTime::currentDateTimeUtc();
        manifest.slotCount = 10;
        manifest.files << Manifest::Entry{QFileInfo(scene.path()).fileName(), FileKind::Product, 1,
                                          "Rye Grain", Manifest::sha256Of(kFresh)};
        QVERIFY(QDir().mkpath(QFileInfo(scene.path()).path()));
        QVERIFY(put(QDir(QFileInfo(scene.path()).path()).filePath(Manifest::fileName()),
                    QJsonDocument(manifest.toJson()).toJson()));
    }
    if (const QString why = scene.setUp(setup, kFresh, setup == Setup::ReadOnlyFolderNew);
        !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString folder = spelled(QFileInfo(scene.path()).path(), spelling);
    QElapsedTimer timer;
    timer.start();
    const QString said = checkBackupTarget(folder + below).describe();
    QVERIFY2(said.startsWith(target.arg(folder)) && said.isEmpty() == target.isEmpty(),
             qPrintable(said));
    if (backup && !read.isEmpty()) {
        const Outcome<FileSet> set = readFolder(folder);
        QCOMPARE(set ? QString() : set.failure().describe(), read.arg(scene.path()));
    } else if (!name.startsWith(kShare)) {
        const Outcome<FileSet> set = readFolder(folder);
        QVERIFY2(set, qPrintable(set.failure().describe()));
        const bool there = setup != Setup::Nothing && setup != Setup::ReadOnlyFolderNew;
        QCOMPARE(set->files.size() + set->skipped.size(), there ? 1 : 0);
        if (there)
            QCOMPARE(set->skipped.isEmpty() ? QString() : set->skipped.constFirst().why, read);
    }
    QVERIFY2(timer.elapsed() < kBoundMs, qPrintable(QString::number(timer.elapsed())));
}

// Windows finds a name in any letter case, and Wine does so on a Linux folder: a name there in
// other letters is the same file or folder there, and another one on Linux.
void TestSavePaths::namesThatDifferOnlyInCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("KV-1A"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(put(dir.filePath(QStringLiteral("Report.txt")), kOld));
    const QString asked = dir.filePath(QStringLiteral("KV-1a"));
    QCOMPARE(DiskFile::otherCaseName(asked), kWindows ? QStringLiteral("KV-1A") : QString());
    QCOMPARE(DiskFile::otherCaseName(folder), QString());
    QCOMPARE(DiskFile::otherCaseName(dir.filePath(QStringLiteral("KV-2"))), QString());
    // The station's folder for the tester KV-1a is not KV-1A's: its backups would mix there.
    const QString refused = ownTesterFolder(asked).describe();
    QVERIFY2(kWindows ? refused.contains(QLatin1String("differs only in letter case"))
                      : refused.isEmpty(),
             qPrintable(refused));
    QVERIFY2(!kWindows || refused.contains(asked), qPrintable(refused));
    QCOMPARE(ownTesterFolder(folder).describe(), QString());
    // A save to report.txt is a save over Report.txt there, which Save asks about first.
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    QCOMPARE(QFileInfo::exists(report), kWindows);
    const SafeSave::Outcome saved = SafeSave::save(report, kFresh);
    QVERIFY(saved.ok());
    QCOMPARE(saved.existed, kWindows);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("Report.txt"))), kWindows ? kFresh : kOld);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), kWindows ? 1 : 2);
}

QTEST_GUILESS_MAIN(TestSavePaths)
#include "tst_savepaths.moc"
