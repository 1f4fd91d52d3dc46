// backupTester on the fake bus: what it writes, what it refuses, and which
// folders it may remove.
#include "files/FileLock.h"
#include "fleet/Backup.h"
#include "fleet/FileSet.h"
#include "hid/HidDeviceController.h"
#include "tests/support/FakeHidBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A tester on the fake bus, checked out and held by a link.
struct Held
{
    FakeHidBackend backend;
    std::shared_ptr<FakeHidDevice> tester = FakeHidDevice::tester(QStringLiteral("tester"));
    std::unique_ptr<HidDeviceController> controller;
    TesterLink link;
    HidDevice *device = nullptr;

    Held()
    {
        backend.plug(tester, false);
        controller = std::make_unique<HidDeviceController>(&backend);
        controller->checkOut(device, TesterLink::VendorId, TesterLink::ProductId);
    }
    ~Held()
    {
        if (HidDevice *d = link.release())
            controller->checkIn(d);
    }
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    void onlyItsOwnUnfinishedFoldersAreRemoved();
    void testerWithoutFilesIsRefused();
    void namesThatDifferOnlyInCaseStayApart();
};

// Hidden ".NAME.partial-*" folders beside the target: only one that holds the
// backup's marker, exactly, and nothing a backup does not write, is removed.
void TestBackup::onlyItsOwnUnfinishedFoldersAreRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = partialMarkerName();
    const auto make = [&](const QString &name, const QList<std::pair<QString, QByteArray>> &files) {
        const QString folder = dir.filePath(name);
        bool ok = QDir().mkpath(folder);
        for (const auto &[file, bytes] : files)
            ok = ok && writeFile(QDir(folder).filePath(file), bytes);
        return ok;
    };
    // The user's own folders, named like a partial backup.
    QVERIFY(make(QStringLiteral(".photos.partial-2024"), {{"important.jpg", "photo"}}));
    QVERIFY(make(QStringLiteral(".new.partial-1"), {{"notes.txt", "mine"}}));
    QVERIFY(make(QStringLiteral(".new.partial-2"), {{marker, "something else"}, {"a.txt", "a"}}));
    // Marked, but holding a folder no backup writes.
    QVERIFY(make(QStringLiteral(".new.partial-3"),
                 {{marker, partialMarkerText()}, {"Calibration.txt", "C"}}));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".new.partial-3/sub"))));
    // Left by a backup that was killed: removed.
    QVERIFY(make(QStringLiteral(".old.partial-4"),
                 {{marker, partialMarkerText()}, {"Calibration.txt", "C"}}));
    // Still being written by another backup, which holds its marker's lock: kept.
    QVERIFY(make(QStringLiteral(".new.partial-5"),
                 {{marker, partialMarkerText()}, {"Calibration.txt", "C"}}));
    FileLock writing;
    QCOMPARE(writing.tryLock(dir.filePath(QStringLiteral(".new.partial-5/")) + marker,
                             FileLock::Kind::Made),
             FileLock::Result::Taken);

    Held h;
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    const BackupResult backup = backupTester(h.link, dir.filePath(QStringLiteral("new")), {});
    QVERIFY2(backup.ok(), qPrintable(backup.failure.describe()));
    QCOMPARE(entries(dir.path()), QStringList({".new.partial-1", ".new.partial-2", ".new.partial-3",
                                               ".new.partial-5", ".photos.partial-2024", "new"}));
    QCOMPARE(entries(dir.filePath(QStringLiteral(".new.partial-5"))),
             QStringList({marker, "Calibration.txt"}));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral(".photos.partial-2024/important.jpg"))),
             QByteArray("photo"));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral(".new.partial-1/notes.txt"))),
             QByteArray("mine"));
    QCOMPARE(entries(dir.filePath(QStringLiteral(".new.partial-2"))),
             QStringList({marker, "a.txt"}));
    QCOMPARE(entries(dir.filePath(QStringLiteral(".new.partial-3"))),
             QStringList({marker, "Calibration.txt", "sub"}));
    QVERIFY2(backup.notes.join(QLatin1Char(' ')).contains(QLatin1String(".new.partial-3")),
             qPrintable(backup.notes.join(QLatin1Char(' '))));
    // The finished backup keeps no marker: it is never one to remove.
    QVERIFY(!entries(backup.directory).contains(marker));
    QVERIFY(entries(backup.directory).contains(QStringLiteral("manifest.json")));
}

// A manifest holds at least one file, or restore and diff refuse it: no backup is made.
void TestBackup::testerWithoutFilesIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Held h;
    TesterModel &model = *h.tester->model;
    model.calibrationFile.clear();
    model.diagnosticFile.clear();
    model.languageFile.clear();
    model.normalizationFile.clear();
    for (QByteArray &slot : model.productSlots)
        slot.clear();
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    const BackupResult backup = backupTester(h.link, dir.filePath(QStringLiteral("b")), {});
    QVERIFY(!backup.ok());
    QCOMPARE(backup.failure.describe(),
             QStringLiteral("The KVL sent no file; no backup was made."));
    QVERIFY(!backup.unfinishedRemoved);
    QCOMPARE(entries(dir.path()), QStringList());
}

// Windows takes "Calibration.txt" and "CALIBRATION.txt" for one file: a backup never writes two
// names that differ only in letter case, or one file would take the other's place there. A
// language named "CALIBRATION UK" (saved as CALIBRATION.txt) and two products whose names differ
// only in case are all kept.
void TestBackup::namesThatDifferOnlyInCaseStayApart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Held h;
    TesterModel &model = *h.tester->model;
    const auto renamed = [](QByteArray file, int line, const QByteArray &name) {
        QList<QByteArray> lines = file.split('\n');
        lines[line] = name + '\r';
        return lines.join('\n');
    };
    model.languageFile = renamed(model.languageFile, 1, "CALIBRATION UK");
    model.productSlots[1] = renamed(model.productSlots[0], 2, "WHEAT 14");
    QCOMPARE(h.link.hold(h.device), HoldResult::Held);
    const BackupResult backup = backupTester(h.link, dir.filePath(QStringLiteral("b")), {});
    QVERIFY2(backup.ok(), qPrintable(backup.failure.describe()));

    QStringList names;
    for (const Manifest::Entry &entry : backup.manifest.files)
        names << entry.file;
    QVERIFY2(names.contains(QStringLiteral("Calibration.txt")) &&
                 names.contains(QStringLiteral("CALIBRATION-2.txt")) &&
                 names.contains(QStringLiteral("Wheat-14-slot1.txt")) &&
                 names.contains(QStringLiteral("WHEAT-14-slot2.txt")),
             qPrintable(names.join(QLatin1Char(' '))));
    QCOMPARE(entries(backup.directory).size(), names.size() + 1); // and manifest.json
    // Read back whole: each file is the tester's own.
    const Outcome<FileSet> set = readFolder(backup.directory);
    QVERIFY2(set, qPrintable(set.failure().describe()));
    QCOMPARE(set->files.size(), names.size());
    QCOMPARE(set->single(FileKind::Language)->bytes(), model.languageFile);
    QCOMPARE(set->single(FileKind::Calibration)->bytes(), model.calibrationFile);
    QList<QByteArray> products;
    for (const SetFile *product : set->products())
        products << product->bytes();
    QVERIFY(products.contains(model.productSlots[0]) && products.contains(model.productSlots[1]));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
