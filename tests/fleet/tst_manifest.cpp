// A backup's manifest is read strictly: anything but what a backup writes is
// refused before the tester is touched, with words that name what is wrong.
#include "fleet/Manifest.h"
#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// These bytes are hashed into the manifests and also written to disk, so hashes and files agree
// unless a row breaks one on purpose. The edit row relies on the second line being 12.
const QByteArray kWheat = "P\r\n12\r\nWheat 14\r\n14.0\r\n";
const QByteArray kEnglish = "L\r\nEnglish \r\nMoisture\r\n";

// Builds one member of "files" and computes its hash from the text, so an entry is consistent by
// default and a row spoils only what it names.
QJsonObject entry(const char *file, const char *kind, const QByteArray &text, int slot = 0)
{
    QJsonObject object{
        {"file", file}, {"kind", kind}, {"sha256", QString::fromLatin1(Manifest::sha256Of(text))}};
    // Slot 0 leaves the key out instead of writing 0. Language entries need that, and so does the
    // "product without slot" row.
    if (slot)
        object.insert("slot", slot);
    return object;
}

// A manifest as a backup writes it, with two files.
QJsonObject good()
{
    // The refusal rows change one thing in this object, so it has to be acceptable as it stands;
    // the "good" row below shows that it is. The order of the two files matters too: the pipe case
    // replaces index 1, and the loaded contents are compared in this order.
    return {{"version", 1},
            {"serialNumber", "KV-1"},
            {"model", "KVL-3"},
            {"date", "2026-12-16T09:15:00Z"},
            {"slotCount", 10},
            {"files", QJsonArray{entry("English.txt", "language", kEnglish),
                                 entry("Wheat-slot1.txt", "product", kWheat, 1)}}};
}

QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// WriteOnly truncates, so writing to an existing file replaces all of it. A short write returns
// false, and the file is closed on return, before the caller goes on to load the folder.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name and _data. The refused
// rows need no files, as they go through fromJson alone; the folder rows go through loadChecked on
// a real folder.
class TestManifest : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void writtenIsRead();
    void folderFilesAreRegularFilesOnly_data();
    void folderFilesAreRegularFilesOnly();
};

// Each row gives a whole JSON text and a fragment of the message expected for it. The fragment
// must be particular to the fault, or a refusal for another reason would pass.
void TestManifest::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");

    // An undefined value removes the key, and other values replace it or add it. good() is built
    // anew on each call, so rows cannot affect one another.
    auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject object = good();
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return text(object);
    };
    auto withFiles = [&with](const QJsonArray &files) { return with("files", files); };
    const QJsonObject english = entry("English.txt", "language", kEnglish);

    QTest::newRow("not json") << QByteArray("{") << "it is not JSON";
    QTest::newRow("no version") << with("version", QJsonValue::Undefined)
                                << "\"version\" is missing";
    QTest::newRow("later version") << with("version", 2) << "its version is not 1";
    // An empty backup would let --replace-products delete every product.
    QTest::newRow("files missing")
        << with("files", QJsonValue::Undefined) << "\"files\" is missing";
    // take() removes the array and hands it back, so the same list sits under "file" and the
    // reader must report the right key as missing.
    QTest::newRow("files misspelled") << [] {
        QJsonObject object = good();
        object.insert("file", object.take("files"));
        return text(object);
    }() << "\"files\" is missing";
    QTest::newRow("files a string") << with("files", "all") << "\"files\" is not an array";
    QTest::newRow("files an object") << with("files", QJsonObject{}) << "\"files\" is not an array";
    QTest::newRow("files empty") << withFiles({}) << "\"files\" is empty";
    QTest::newRow("serial not a string")
        << with("serialNumber", 7) << "\"serialNumber\" is not a string";
    QTest::newRow("bad date") << with("date", "yesterday") << "\"date\" is not a date";
    // The message counts entries from 1: the number 3 stands at index 1 and is reported as entry
    // 2.
    QTest::newRow("entry not an object") << withFiles({english, 3}) << "entry 2 of \"files\"";
    QTest::newRow("folder part") << withFiles({entry("../English.txt", "language", kEnglish)})
                                 << "a folder part";
    // The same as the system writes it: on Windows with a backslash, which reaches the folder
    // above as well.
    QTest::newRow("folder part, the system's way")
        << withFiles({entry(qPrintable(QDir::toNativeSeparators("../English.txt")), "language",
                            kEnglish)})
        << "a folder part";
    QTest::newRow("unknown kind") << withFiles({entry("English.txt", "recipe", kEnglish)})
                                  << "an unknown kind \"recipe\"";
    // A NUL would end the message where it stands: the whole message is there.
    QTest::newRow("NUL in a name") << [&] {
        QJsonObject nul = english;
        nul.insert("file", QStringLiteral("Eng") + QChar(0) + QStringLiteral("lish.txt"));
        return withFiles({nul});
    }() << "the entry for \"Eng\\u0000lish.txt\": it has a NUL in its file name";
    QTest::newRow("NUL in a kind") << [&] {
        QJsonObject nul = english;
        nul.insert("kind", QStringLiteral("lang") + QChar(0) + QStringLiteral("uage"));
        return withFiles({nul});
    }() << "an unknown kind \"lang\\u0000uage\"";
    // The names differ only in case. The second entry has another kind and another text, so no
    // other rule about repeats can cause the refusal.
    QTest::newRow("duplicate name")
        << withFiles({english, entry("english.TXT", "product", kWheat, 1)}) << "a duplicate name";
    QTest::newRow("second language file")
        << withFiles({english, entry("Other.txt", "language", "L\r\nOther \r\n")})
        << "a second language file";
    // Names and texts differ here, which leaves slot 1 as the only thing repeated.
    QTest::newRow("same slot twice")
        << withFiles({entry("A.txt", "product", kWheat, 1),
                      entry("B.txt", "product", "P\r\n1\r\nRye\r\n", 1)})
        << "slot 1 is named by another entry";
    // Both entries hash kWheat and so carry the same sha256, while their names and slots differ.
    QTest::newRow("same text twice")
        << withFiles({entry("A.txt", "product", kWheat, 1), entry("B.txt", "product", kWheat, 2)})
        << "the same text as another entry";
    QTest::newRow("product without slot")
        << withFiles({entry("A.txt", "product", kWheat)}) << "\"slot\" is missing";
    // 256 is a whole number, so this row shows that the same message also covers values outside
    // the accepted range.
    QTest::newRow("slot out of range")
        << withFiles({entry("A.txt", "product", kWheat, 256)}) << "\"slot\" is not a whole number";
    // Written out by hand, because entry() would compute a full hash.
    QTest::newRow("short hash") << withFiles({QJsonObject{{"file", "English.txt"},
                                                          {"kind", "language"},
                                                          {"sha256", "abc"}}})
                                << "\"sha256\" is not 64";
}

void TestManifest::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    const Outcome<Manifest> read = Manifest::fromJson(json);
    QVERIFY(!read);
    // The refusals here share one category, so only the words checked below tell the faults apart.
    QCOMPARE(read.failure().what, Failure::What::Folder);
    const QString why = read.failure().describe();
    QVERIFY2(why.contains(problem), qPrintable(why));
}

// Takes a manifest through toJson(), JSON text and fromJson(), so the writer and the strict reader
// cannot drift apart unnoticed.
void TestManifest::writtenIsRead()
{
    Manifest written;
    written.serialNumber = "KV-1";
    written.model = "KVL-3";
    written.date = QDateTime(QDate(2026, 12, 16), QTime(9, 15), Qt::UTC);
    written.slotCount = 10;
    // The language entry has slot 0 and an empty name line, as only products have these.
    written.files
        << Manifest::Entry{"English.txt", FileKind::Language, 0, {}, Manifest::sha256Of(kEnglish)}
        << Manifest::Entry{"Wheat-slot1.txt", FileKind::Product, 1, "Wheat 14",
                           Manifest::sha256Of(kWheat)};
    const auto read = Manifest::fromJson(text(written.toJson()));
    QVERIFY2(read, qPrintable(read.failure().describe()));
    QCOMPARE(read->serialNumber, written.serialNumber);
    QCOMPARE(read->date, written.date);
    QCOMPARE(read->files.size(), 2);
    QCOMPARE(read->files.at(1).slot, 1);
    QCOMPARE(read->files.at(1).nameLine, QByteArray("Wheat 14"));

    // A history repository's manifest has no date, so an unchanged tester writes the same text.
    written.date = QDateTime();
    // The search covers the whole text, so no other key or value in this manifest may contain
    // "date". It shows that the key is left out, not written empty.
    const QByteArray dateless = text(written.toJson());
    QVERIFY(!dateless.contains("date"));
    // A missing date is accepted and reads back as an invalid QDateTime, whereas the "bad date"
    // row shows that a malformed one is refused.
    const auto readDateless = Manifest::fromJson(dateless);
    QVERIFY2(readDateless, qPrintable(readDateless.failure().describe()));
    QVERIFY(!readDateless->date.isValid());
}

// "change" selects a branch in the test body, and an empty "problem" means that the folder must
// load. A name without a branch leaves the folder good, so a row that expects a problem would then
// fail.
void TestManifest::folderFilesAreRegularFilesOnly_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("problem");
    QTest::newRow("good") << ""
                          << "";
    QTest::newRow("file changed") << "edit"
                                  << "does not match its SHA-256";
    QTest::newRow("file is a link") << "link"
                                    << "is a symbolic link";
    QTest::newRow("manifest is a link") << "link-manifest"
                                        << "is a symbolic link";
    // Opening a named pipe would wait for a writer for good; on Windows, a device name.
    QTest::newRow("file is a pipe") << "fifo"
                                    << "is not a regular file";
    QTest::newRow("manifest is a pipe") << "fifo-manifest"
                                        << "is not a regular file";
    QTest::newRow("file too large") << "large"
                                    << "is too large for a file of the KVL";
    QTest::newRow("file missing") << "remove"
                                  << "No such file or directory";
}

void TestManifest::folderFilesAreRegularFilesOnly()
{
    QFETCH(QString, change);
    QFETCH(QString, problem);
    QTemporaryDir outside;
    QTemporaryDir dir;
    const QString wheat = dir.filePath("Wheat-slot1.txt");
    const QString manifest = dir.filePath("manifest.json");
    // The folder starts out matching good() in names and bytes, and each branch below then
    // disturbs one file.
    QVERIFY(writeFile(dir.filePath("English.txt"), kEnglish));
    QVERIFY(writeFile(wheat, kWheat));
    QVERIFY(writeFile(manifest, text(good())));
    if (change == "edit") {
        // 13 replaces 12, so the length stays the same and only the hash can show the change.
        QVERIFY(writeFile(wheat, "P\r\n13\r\nWheat 14\r\n14.0\r\n"));
    } else if (change == "link" || change == "link-manifest") {
        const QString target = change == "link" ? wheat : manifest;
        // The same bytes outside the backup: only the link itself is wrong.
        QVERIFY(QFile::rename(target, outside.filePath("target")));
        // The link takes the name that the rename has just freed, so the order of these two steps
        // matters.
        QVERIFY(TestAccess::makeSymlink(outside.filePath("target"), target));
    } else if (change == "fifo" || change == "fifo-manifest") {
        const QString target = change == "fifo" ? wheat : manifest;
        // The regular file has to go first, since the special file is asked for under the same
        // name.
        QVERIFY(QFile::remove(target));
        const QString made = TestAccess::makeSpecialFile(dir.path(), QFileInfo(target).fileName());
        QVERIFY(!made.isEmpty());
        // Where the system gives it another name (NUL), the manifest names that.
        if (change == "fifo" && made != target) {
            QJsonObject object = good();
            QJsonArray files = object.value("files").toArray();
            // Only the file name changes; kind, slot and hash stay as in good(), so the entry
            // itself remains valid. The manifest has no entry that names itself, so that case
            // needs no such rewrite.
            files[1] = entry(qPrintable(QFileInfo(made).fileName()), "product", kWheat, 1);
            object.insert("files", files);
            QVERIFY(writeFile(manifest, text(object)));
        }
    } else if (change == "large") {
        // The manifest still has the hash of kWheat, so these bytes would fail that check too. The
        // expected words require the size to be reported instead.
        QVERIFY(writeFile(wheat, QByteArray(70000, 'x')));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(wheat));
    }
    const auto read = Manifest::loadChecked(dir.path());
    const QString why = read.failure().describe();
    if (problem.isEmpty()) {
        QVERIFY2(read, qPrintable(why));
        // Contents come back in the order of "files" in the manifest: English first, then wheat.
        QCOMPARE(read->contents, (QList<QByteArray>{kEnglish, kWheat}));
        return;
    }
    QVERIFY(!read);
    QVERIFY2(why.contains(problem), qPrintable(why));
}

// This main needs no display, as it creates a QCoreApplication. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
