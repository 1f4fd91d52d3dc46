// kvlctl end to end: the built program against the simulated tester program on
// a private simulator bus, compared with what the window does on the same tester.
#include "fleet/Backup.h"
#include "simbus/SimBusBackend.h"
#include "tester/TesterSession.h"
#include "tests/support/FormView.h"
#include "tests/support/KvlctlRun.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/SimTesters.h"
#include "tests/support/TestAccess.h"
#include "ui/Main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Sample files of our own, unlike the simulator's.
const QByteArray kGermanLanguage = "L\r\nDeutsch DE\r\nFeuchte\r\n";
// Lone LF breaks: sent as the viewer holds it, every line with CR LF.
const QByteArray kRyeLoneLf = "P\n55\nRye Grain\n9.5\r\n";
// The form kRyeLoneLf takes once sent: each lone LF has become CR LF, and the last line, which
// already had CR LF, has not gained a second CR. It is 23 bytes (3 + 4 + 11 + 5), which the
// 18-byte limit in sendRefusals relies on.
const QByteArray kRyeAsSent = "P\r\n55\r\nRye Grain\r\n9.5\r\n";

// Takes a whole Run so that a command's result can be passed straight in. File contents such as a
// manifest are parsed the same way, wrapped as {0, bytes, {}}; only the `out` part is read.
QJsonObject jsonOf(const Run &run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    // A parse failure is only a warning here. The null document then gives an empty object, so the
    // caller's next comparison fails on an empty value, and the warning above it shows what was
    // really printed.
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << run.out;
    return document.object();
}

// Puts `bytes` into the backup DIR as `file` (a new entry when the manifest has
// none of that name) and makes every hash of the manifest match its file again,
// as a backup edited by hand can be.
bool putIntoBackup(const QString &dir, const QString &file, const QString &kind,
                   const QByteArray &bytes, int slot = 0)
{
    // The file goes to disk before the manifest is touched, because the loop below reads each
    // listed file back to hash it.
    if (!writeBytes(dir + QLatin1Char('/') + file, bytes))
        return false;
    const QString manifestPath = dir + QStringLiteral("/manifest.json");
    QJsonObject manifest = QJsonDocument::fromJson(fileBytes(manifestPath)).object();
    QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    // The name is compared exactly. When the manifest already lists the file, its entry keeps its
    // kind, slot and name line, and `kind` and `slot` are not used; only the hash is renewed.
    bool found = false;
    for (const QJsonValue &entry : std::as_const(files))
        found = found || entry[QStringLiteral("file")].toString() == file;
    if (!found) {
        QJsonObject entry{{QStringLiteral("file"), file}, {QStringLiteral("kind"), kind}};
        // Slot 0 means a file that lives in no slot, such as a language file, so its entry gets
        // neither "slot" nor "nameLine".
        if (slot) {
            entry.insert(QStringLiteral("slot"), slot);
            // The name line is the third line of a product file. For "P\r\n55\r\nRye
            // Grain\r\n9.5\r\n" splitting at LF puts "Rye Grain\r" at index 2, and trimming takes
            // the CR off. A file with fewer lines gives an empty name line.
            entry.insert(QStringLiteral("nameLine"),
                         QString::fromLatin1(bytes.split('\n').value(2).trimmed()));
        }
        files.append(entry);
    }
    // All entries are hashed again, not just the one put in. A refusal seen by a test that uses
    // this helper therefore comes from the contents of the backup and not from a SHA-256 that no
    // longer fits.
    for (int i = 0; i < files.size(); ++i) {
        QJsonObject entry = files.at(i).toObject();
        const QByteArray content =
            fileBytes(dir + QLatin1Char('/') + entry.value(QStringLiteral("file")).toString());
        entry.insert(QStringLiteral("sha256"),
                     QString::fromLatin1(
                         QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        // QJsonArray hands out copies, so the changed entry has to be stored back, as the whole
        // array is into the manifest below.
        files[i] = entry;
    }
    manifest.insert(QStringLiteral("files"), files);
    return writeBytes(manifestPath, QJsonDocument(manifest).toJson());
}

// Write reports start with their write code, every request with 01; a delete is request 33.
int changesIn(const QByteArray &reportLog)
{
    // Counts what alters the tester in a log of one report a line, written in hex. The request
    // number follows the 01, and 33 is 21 in hex, so "0121" is a delete. Lines beginning "0105",
    // "0121" and "02" would count as 2: the delete and the write. The empty piece after the last
    // line break is skipped, and an empty log gives 0.
    int count = 0;
    for (const QByteArray &line : reportLog.split('\n'))
        count += (!line.isEmpty() && (!line.startsWith("01") || line.startsWith("0121"))) ? 1 : 0;
    return count;
}

} // namespace

// Each private slot is one test that QTest runs by itself, and a slot ending in _data supplies the
// rows of the slot with the same name. The tests drive the built kvlctl as a separate process and
// judge it by exit code, output and what the tester holds afterwards, mostly read back through
// kvlctl itself. They share no state: init() gives each row its own folder and bus, and the tester
// is plugged by the test, which chooses its options.
class TestKvlctl : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before each test function and again before each data row, and cleanup()
    // after each, so a row may change its tester or its files freely.
    void init();
    void cleanup();

    void infoAndSlots();
    void gitMissingIsOneLine_data();
    void gitMissingIsOneLine();
    void slotCountsPastAHundredAndTwentySeven_data();
    void slotCountsPastAHundredAndTwentySeven();
    void readIsWhatTheWindowSaves_data();
    void readIsWhatTheWindowSaves();
    void sendChecksThenSendsTheViewerLines();
    void sendRefusals_data();
    void sendRefusals();
    void backupDeleteRestoreGivesTheSameFiles();
    void refusedRestoreChangesNothing_data();
    void refusedRestoreChangesNothing();
    void restoreTwiceWritesNothingTheSecondTime();
    void restoreNeverCopiesAnotherTestersIdentity();
    void diffAndSync();
    void writeRefusalsWriteNothing_data();
    void writeRefusalsWriteNothing();
    void identityFilesStayWithTheirTester_data();
    void identityFilesStayWithTheirTester();
    void diffIsCleanAfterSync_data();
    void cutSyncSaysWhatWasDone();
    void diffIsCleanAfterSync();
    void everyNameInAFolderIsReadOrRefused_data();
    void everyNameInAFolderIsReadOrRefused();
    void aFileAddedToABackupIsRefused();
    void unansweredDeleteIsToldByTheSlot_data();
    void unansweredDeleteIsToldByTheSlot();
    void exitCodes_data();
    void exitCodes();
    void asksOnATerminal_data();
    void asksOnATerminal();
    void helpOfEveryCommand();
    void debugAndProgress();
    void secondProgramFindsTheTesterInUse();
    void severalTestersNeedDevice();
    void serialNumbersAskedAtOnce();
    void longProductNameIsBackedUp();
    void serialTooLongForAFolderNameIsSaid_data();
    void serialTooLongForAFolderNameIsSaid();
    void missingBusFolderIsSaid();
    void aTesterThisUserMayNotOpenIsPermissionDenied();
    void writeErrorOnStandardOutput_data();
    void writeErrorOnStandardOutput();
    void readOutputAsksBeforeReplacing_data();
    void readOutputAsksBeforeReplacing();
    void shortReportsAreSaidOnce_data();
    void shortReportsAreSaidOnce();
    void devicesWithNoTesterIsAnEmptyList();
    void dashIsStandardInputAndOutput();
    void quietPrintsOnlyWhatWasAskedFor_data();
    void quietPrintsOnlyWhatWasAskedFor();
    void colourOnlyWhereWanted_data();
    void colourOnlyWhereWanted();
    void productNamesAreDecoded();
    void restoreTakesOldAndNewFileNames();
    void everyJsonFieldIsInTheManual();

private:
    // Only a path: asking for it makes no folder. Tests without a tester that need an empty bus
    // make the folder themselves, and missingBusFolderIsSaid depends on it not being there.
    QString bus() const { return m_dir->filePath(QStringLiteral("bus")); }
    QString work(const QString &name) const { return m_dir->filePath(name); }
    // May be called more than once in a test, which puts several testers on the same bus. After
    // m_sims->clear() it gives a new one with the simulator's starting contents.
    bool plugTester(const QStringList &simArguments = {});
    // Standard output and error come back apart here, unlike in kvlctlOnTerminal.
    Run kvlctl(const QStringList &arguments);
    // On a terminal that script(1) makes: standard output and error both on it,
    // with `environment` added (an empty value unsets the variable).
    Run kvlctlOnTerminal(const QStringList &arguments,
                         const QMap<QString, QString> &environment = {});
    // As a user without the right to read what is not theirs (root without its
    // capability to read past file modes).
    Run kvlctlAsUser(const QStringList &arguments);
    // Every file the tester holds, as kvlctl backs it up; products sorted, since a
    // restore stores them in slots of the tester's choosing.
    QList<QByteArray> testerFiles(const QString &name);

    // Declared before m_sims so that the testers are also destroyed first if cleanup() is not
    // reached: their bus lies inside this folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimTesters> m_sims;
};

void TestKvlctl::init()
{
    // A new folder each time. The fixed names that the tests pass to work(), such as "backup",
    // would otherwise collide, since kvlctl refuses to back up into a folder already in use.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only sets up the place for testers; none is on the bus until a test calls plugTester.
    m_sims = std::make_unique<SimTesters>(QStringLiteral(KVL_TESTER_SIM_PATH), bus());
}

void TestKvlctl::cleanup()
{
    // The testers go before the folder that holds their bus, so that nothing is still using the
    // files when the folder is removed.
    m_sims.reset();
    m_dir.reset();
}

bool TestKvlctl::plugTester(const QStringList &simArguments)
{
    // Turned into a bool so that a test can put the call into QVERIFY and stop at once when no
    // tester came up.
    return m_sims->plug(simArguments) != nullptr;
}

Run TestKvlctl::kvlctl(const QStringList &arguments)
{
    return runOnBus(QStringLiteral(KVLCTL_PATH), bus(), arguments);
}

// Runs kvlctl through script(1), which makes a pseudo-terminal for it. What kvlctl writes to
// standard output and to standard error arrives mixed in `out`, and `err` stays empty. When the
// program does not start or does not end in time, the Run comes back as it was constructed.
Run TestKvlctl::kvlctlOnTerminal(const QStringList &arguments,
                                 const QMap<QString, QString> &environment)
{
    QProcess process;
    QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    system.insert(QStringLiteral("KVL_HID_BUS"), bus());
    // script(1) runs its command line with the shell that SHELL names. Fixing it to /bin/sh keeps
    // the quoting below valid whatever shell the user of this machine has.
    system.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    system.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    // A NO_COLOR set on the machine that runs the tests would switch colours off. It goes before
    // the caller's variables are applied, so that a test can still set it on purpose.
    system.remove(QStringLiteral("NO_COLOR"));
    // Applied last, so the caller's values win over the defaults above: TERM set to "dumb"
    // replaces "xterm".
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isEmpty())
            system.remove(it.key());
        else
            system.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(system);
    // script(1) takes one command line and not a list, so the program and each argument are put in
    // single quotes. That keeps blanks and "$" as they are, but an argument must not itself hold a
    // single quote.
    QString line = QLatin1Char('\'') + QStringLiteral(KVLCTL_PATH) + QLatin1Char('\'');
    for (const QString &argument : arguments)
        line += QStringLiteral(" '") + argument + QLatin1Char('\'');
    // -q leaves out script's own messages, -e passes on the exit code of the command, and -c gives
    // the command. The typescript goes to /dev/null, since the same text is read from script's
    // standard output.
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"), line, QStringLiteral("/dev/null")});
    Run run;
    if (!process.waitForStarted(5000))
        return run;
    // Nothing is typed: a question from kvlctl meets the end of input instead of waiting for an
    // answer. productNamesAreDecoded uses this as its "no".
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        // Waiting again after the kill lets the process end before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.code = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

// File modes do not hold root back, so a test of an unreadable file would pass nothing to see when
// the tests run as root, as they often do in containers. For any other user this is the same as
// kvlctl().
Run TestKvlctl::kvlctlAsUser(const QStringList &arguments)
{
    if (!TestAccess::runsAsRoot())
        return kvlctl(arguments);
    // The bounding set limits which capabilities a program can gain when it is executed. With
    // these two taken out, kvlctl runs as root but the modes of files and folders apply to it.
    return runOnBus(QStringLiteral("setpriv"), bus(),
                    QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"),
                                QStringLiteral(KVLCTL_PATH)} +
                        arguments);
}

// Reads the tester through a complete backup, so that two calls can be compared to show whether
// anything changed. `name` is the folder the backup goes to and must be new within the test, hence
// "before" and "after": a backup into an existing folder is refused.
QList<QByteArray> TestKvlctl::testerFiles(const QString &name)
{
    const QString dir = work(name);
    // --engineering brings the key and normalization files into the comparison as well, so a
    // change to those would show too.
    const Run run = kvlctl({QStringLiteral("backup"), dir, QStringLiteral("--engineering")});
    // Only a warning, since a helper that returns a value cannot use QVERIFY. With no manifest to
    // read, the list comes back empty.
    if (run.code != 0)
        qWarning() << run.err;
    // Two lists, because only the products are sorted. The other files keep the order of the
    // manifest and come first in the result.
    QList<QByteArray> products;
    QList<QByteArray> others;
    const QJsonArray files = jsonOf({0, fileBytes(dir + QStringLiteral("/manifest.json")), {}})
                                 .value(QStringLiteral("files"))
                                 .toArray();
    for (const QJsonValue &entry : files) {
        const QString file = entry[QStringLiteral("file")].toString();
        (entry[QStringLiteral("kind")] == QStringLiteral("product") ? products : others)
            << fileBytes(dir + QLatin1Char('/') + file);
    }
    // Sorted by their bytes, so the same products compare equal whichever slots hold them. A test
    // that cares about the slots has to look at the listing of "slots" instead.
    std::sort(products.begin(), products.end());
    return others + products;
}

// Also fixes what the simulated tester starts with, which the other tests build on: serial number
// KV-204871, ten slots, products in slots 1, 2, 3 and 5, and slot 4 as the first free one.
void TestKvlctl::infoAndSlots()
{
    QVERIFY(plugTester());
    Run run = kvlctl({QStringLiteral("info")});
    QCOMPARE(run.code, 0);
    // The whole output is compared, so a line added to "info" has to be added here too.
    QCOMPARE(run.out, QByteArray("Serial number: KV-204871\nModel: KVL-3\n"
                                 "Product slots: 4 of 10 used\n"));

    run = kvlctl({QStringLiteral("slots")});
    QCOMPARE(run.code, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 11); // ten slots and the closing break
    // Each line has the slot number set to the right, then the name as people read it, then the
    // name line as the tester stores it.
    QCOMPARE(lines.at(0), QByteArray("  1  Wheat 14                  Wheat 14"));
    // The name is padded by characters and not by UTF-8 bytes: the three Greek letters take six
    // bytes, and still the stored name line begins in the same column as in the line above.
    QCOMPARE(lines.at(1), QString::fromUtf8("  2  \u0394\u03A9\u03A3 Barley                "
                                            "$A$G$E Barley")
                              .toUtf8());
    QCOMPARE(lines.at(3), QByteArray("  4  Available"));
    // Two digits take up one of the leading blanks, so the names stay in line in slot 10 as well.
    QCOMPARE(lines.at(9), QByteArray(" 10  Available"));

    // The same in JSON, which must parse.
    const QJsonObject info = jsonOf(kvlctl({QStringLiteral("info"), QStringLiteral("--json")}));
    QCOMPARE(info.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("KV-204871"));
    QCOMPARE(info.value(QStringLiteral("model")).toString(), QStringLiteral("KVL-3"));
    QCOMPARE(info.value(QStringLiteral("usedSlots")).toInt(), 4);
    QCOMPARE(info.value(QStringLiteral("slotCount")).toInt(), 10);
    const QJsonArray slotArray = jsonOf(kvlctl({QStringLiteral("slots"), QStringLiteral("--json")}))
                                     .value(QStringLiteral("slots"))
                                     .toArray();
    QCOMPARE(slotArray.size(), 10);
    // The array counts from 0, so index 2 is slot 3. JSON gives the readable name and the stored
    // name line as separate fields, where the text has two columns.
    QCOMPARE(slotArray.at(2)[QStringLiteral("name")].toString(),
             QString::fromUtf8("\u0428\u0418\u0419 Corn"));
    QCOMPARE(slotArray.at(2)[QStringLiteral("nameLine")].toString(), QStringLiteral("$Q$Y$T Corn"));
    // Slot 4 is free and still has its entry: the array has one for each slot, used or not.
    QCOMPARE(slotArray.at(3)[QStringLiteral("free")].toBool(), true);
    const QJsonArray devices = jsonOf(kvlctl({QStringLiteral("devices"), QStringLiteral("--json")}))
                                   .value(QStringLiteral("devices"))
                                   .toArray();
    QCOMPARE(devices.size(), 1);
    QVERIFY(devices.at(0)[QStringLiteral("path")].toString().startsWith(bus()));
    QCOMPARE(devices.at(0)[QStringLiteral("serialNumber")].toString(), QStringLiteral("KV-204871"));

    // Every JSON object says its format.
    for (const char *command : {"info", "slots", "devices"}) {
        // A change of the format number has to be made here as well as in the program, which keeps
        // it from happening unnoticed.
        const QJsonObject object =
            jsonOf(kvlctl({QString::fromLatin1(command), QStringLiteral("--json")}));
        QCOMPARE(object.value(QStringLiteral("formatVersion")).toInt(), 1);
    }
}

void TestKvlctl::slotCountsPastAHundredAndTwentySeven_data()
{
    QTest::addColumn<int>("slotCount");
    // 128 is the first count whose byte has its top bit set: taken as a signed char it would be
    // -128 slots.
    QTest::newRow("128") << 128;
    // The largest count a byte can hold, which a signed char would turn into -1.
    QTest::newRow("255") << 255;
}

// The slot count byte is a count of 0 to 255 slots: never a negative number
// of slots, and the last of them is a slot like any other.
void TestKvlctl::slotCountsPastAHundredAndTwentySeven()
{
    QFETCH(int, slotCount);
    QVERIFY(plugTester({QStringLiteral("--slots"), QString::number(slotCount)}));
    Run run = kvlctl({QStringLiteral("info")});
    // The line with the count is the last one of "info", so checking the end of the output is
    // enough.
    QVERIFY2(
        run.out.endsWith(QStringLiteral("Product slots: 4 of %1 used\n").arg(slotCount).toUtf8()),
        run.out);
    const QJsonObject info = jsonOf(kvlctl({QStringLiteral("info"), QStringLiteral("--json")}));
    // The four products the tester starts with are taken off: 124 free slots of 128, 251 of 255.
    QCOMPARE(info.value(QStringLiteral("freeSlots")).toInt(), slotCount - 4);
    // The last slot is written, read and backed up as any other: a sync fills
    // every free slot.
    const QString last = QString::number(slotCount);
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    // Exactly as many products as there are free slots, so the sync must reach the last one. The
    // number is part of each name line because sync refuses a folder in which two files name the
    // same product.
    for (int i = 1; i <= slotCount - 4; ++i)
        QVERIFY(writeBytes(reference + QStringLiteral("/rye-%1.txt").arg(i),
                           "P\r\n1\r\nRye " + QByteArray::number(i) + "\r\n9.5\r\n"));
    // Without --prune the four products already on the tester stay, and the new ones fill up the
    // rest: 4 + 124 = 128.
    run = kvlctl({QStringLiteral("sync"), reference, QStringLiteral("--yes")});
    QVERIFY2(run.code == 0, run.err);
    run =
        kvlctl({QStringLiteral("read"), QStringLiteral("product"), QStringLiteral("--slot"), last});
    // Which Rye ends up in the last slot is for the tester to decide, so only the start that all
    // of them share is checked.
    QVERIFY2(run.code == 0 && run.out.startsWith("P\r\n1\r\nRye "), run.out);
    const QString backup = work(QStringLiteral("backup"));
    run = kvlctl({QStringLiteral("backup"), backup});
    QVERIFY2(run.code == 0, run.err);
    // Takes out one product of a full tester, so that the restore below has work to do and exactly
    // one free slot to do it in.
    run =
        kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"), last, QStringLiteral("--yes")});
    QVERIFY2(run.code == 0, run.err);
    QVERIFY2(run.out.contains(QStringLiteral("Product slots: %1 of %2 used")
                                  .arg(slotCount - 1)
                                  .arg(slotCount)
                                  .toUtf8()),
             run.out);
    run = kvlctl({QStringLiteral("restore"), backup, QStringLiteral("--yes")});
    QVERIFY2(run.code == 0, run.err);
    // Exit code 0 from diff means that the tester matches the backup again, the product of the
    // last slot included.
    QCOMPARE(kvlctl({QStringLiteral("diff"), backup}).code, 0);
}

// Each row names one file twice: by kvlctl's arguments and by what is chosen in the window. A
// productItem of 0 or more is an index in the product list; -1 means that `button` names the radio
// button to set.
void TestKvlctl::readIsWhatTheWindowSaves_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("button"); // the window's radio button, or a product list item
    QTest::addColumn<int>("productItem");
    QTest::addColumn<QString>("defaultName"); // what "-o DIR/" names the file
    // Slot 3 is list item 2, since the list counts from 0. The file name is made from the readable
    // name and not from the stored "$Q$Y$T Corn", with a hyphen for the blank and the slot at the
    // end.
    QTest::newRow("product in slot 3")
        << QStringList{"product", "--slot", "3"} << "" << 2 << "ШИЙ-Corn-slot3.txt";
    QTest::newRow("product without a blank")
        << QStringList{"product", "--slot", "5"} << "" << 4 << "Soybeans-slot5.txt";
    QTest::newRow("calibration") << QStringList{"calibration"} << "CalibrationRadioButton" << -1
                                 << "Calibration.txt";
    QTest::newRow("diagnostic") << QStringList{"diagnostic"} << "DiagnosticRadioButton" << -1
                                << "Diagnostic.txt";
    // The default name follows the language the tester holds and is not a fixed "Language.txt".
    QTest::newRow("language") << QStringList{"language"} << "LanguageRadioButton" << -1
                              << "English.txt";
    QTest::newRow("normalization")
        << QStringList{"normalization"} << "NormalizationRadioButton" << -1 << "Normalization.txt";
    // The key file is read only with --engineering; exitCodes checks the refusal without it.
    QTest::newRow("key") << QStringList{"key", "--engineering"} << "KeyRadioButton" << -1
                         << "Key.txt";
}

void TestKvlctl::readIsWhatTheWindowSaves()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, button);
    QFETCH(int, productItem);
    QFETCH(QString, defaultName);
    QVERIFY(plugTester());
    // This output is the standard that the other three ways of saving, and at the end the window,
    // are measured against.
    const Run toOutput = kvlctl(QStringList{QStringLiteral("read")} + arguments);
    QCOMPARE(toOutput.code, 0);
    // The slash at the end tells -o that this is a folder, in which kvlctl chooses the file name.
    // The folder has to exist already, since -o does not make one.
    const QString folder = work(QStringLiteral("saved")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    const Run toFolder = kvlctl(QStringList{QStringLiteral("read")} + arguments +
                                QStringList{QStringLiteral("-o"), folder});
    QCOMPARE(toFolder.code, 0);
    QCOMPARE(fileBytes(folder + defaultName), toOutput.out);
    // "-o -" is standard output; --output is -o.
    QCOMPARE(kvlctl(QStringList{QStringLiteral("read")} + arguments +
                    QStringList{QStringLiteral("-o"), QStringLiteral("-")})
                 .out,
             toOutput.out);
    // No slash at the end: the name is taken as that of the file itself.
    const QString named = work(QStringLiteral("named.txt"));
    QCOMPARE(kvlctl(QStringList{QStringLiteral("read")} + arguments +
                    QStringList{QStringLiteral("--output"), named})
                 .code,
             0);
    QCOMPARE(fileBytes(named), toOutput.out);

    // The window on the same tester, once kvlctl has let it go.
    SimBusBackend backend(bus());
    // Stands in for the dialogs of the window, so that nothing waits for a user. Set below with
    // the file name a user would have chosen in the save dialog.
    RecordingPrompts prompts;
    TMainForm form(&backend, &prompts, {QStringLiteral(KVL_ENGINEERING_WORD)});
    form.FormCreate(&form);
    // The window takes the tester only as the event loop runs, so the test waits until it is held
    // before it chooses anything. A save before that would not be from this tester.
    QTRY_VERIFY_WITH_TIMEOUT(form.session().isHeld(), 10000);
    const FormView view(&form);
    if (productItem >= 0) {
        view.TntProductComboBox->setCurrentIndex(productItem);
        // setCurrentIndex changes the list without emitting activated, which Qt sends only for a
        // choice made by the user. Emitting it by hand makes the window act as it does on a click.
        emit view.TntProductComboBox->activated(productItem);
    } else {
        form.findChild<QRadioButton *>(button)->setChecked(true);
    }
    // Has to be set before Save is triggered, because the save asks for the name while it runs.
    prompts.saveFileName = work(QStringLiteral("window.txt"));
    view.Save1->trigger();
    QCOMPARE(toOutput.out, fileBytes(prompts.saveFileName));
    // Checked apart from the comparison above: two outputs could be equal and both lack their last
    // line break.
    QVERIFY(toOutput.out.endsWith("\r\n"));
}

// Sends a product, then a language file, and reads each one back from the tester. A product takes
// a new slot, while the language file replaces the one before it, so only the product has to be
// deleted at the end.
void TestKvlctl::sendChecksThenSendsTheViewerLines()
{
    QVERIFY(plugTester());
    const QString rye = work(QStringLiteral("rye.txt"));
    QVERIFY(writeBytes(rye, kRyeLoneLf));
    Run run = kvlctl({QStringLiteral("send"), rye, QStringLiteral("--yes")});
    QCOMPARE(run.code, 0);
    // Afterwards it shows what the tester holds: the new file in the first free slot.
    QVERIFY2(run.out.contains("Product slots: 5 of 10 used\n"), run.out);
    QVERIFY2(run.out.contains("  4  Rye Grain"), run.out);
    run = kvlctl({QStringLiteral("read"), QStringLiteral("product"), QStringLiteral("--slot"),
                  QStringLiteral("4")});
    // The file went out with lone LF breaks and reads back with CR LF on each line, so the change
    // was made before the sending.
    QCOMPARE(run.out, kRyeAsSent);

    const QString german = work(QStringLiteral("german.txt"));
    QVERIFY(writeBytes(german, kGermanLanguage));
    run =
        kvlctl({QStringLiteral("send"), german, QStringLiteral("--yes"), QStringLiteral("--json")});
    // With --json the result is an object whose "sent" part describes the file. Its kind comes
    // from the file's contents: nothing on the command line says that this is a language file.
    QCOMPARE(run.code, 0);
    const QJsonObject sent = jsonOf(run).value(QStringLiteral("sent")).toObject();
    QCOMPARE(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("language"));
    QCOMPARE(kvlctl({QStringLiteral("read"), QStringLiteral("language")}).out, kGermanLanguage);

    // Deleting from slot 4 gives the count of the start, 4 of 10, and makes the slot free again.
    run = kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"), QStringLiteral("4"),
                  QStringLiteral("--yes")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("  4  Available"), run.out);
    QVERIFY2(run.out.contains("Product slots: 4 of 10 used"), run.out);
}

// The code tells two sorts of refusal apart: 2 when the command line lacks something, such as
// --yes or --engineering, and 1 when the file or the tester stands in the way.
void TestKvlctl::sendRefusals_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QStringList yes{QStringLiteral("--yes")};
    QTest::newRow("no kind line") << QStringList{} << QByteArray("Q\r\nx\r\n") << yes << 1
                                  << "This is an invalid or corrupt file.";
    QTest::newRow("no closing CR LF") << QStringList{} << QByteArray("P\r\n1\r\nOat x") << yes << 1
                                      << "No file termination found.";
    // The length 7 is given because a QByteArray made from a plain C string ends at the first NUL.
    // Without it the row would hold "P\r\n1" and would test the missing line end instead.
    QTest::newRow("a NUL byte") << QStringList{} << QByteArray("P\r\n1\0\r\n", 7) << yes << 1
                                << "NUL byte";
    QTest::newRow("calibration, never") << QStringList{} << QByteArray("C\r\n1\r\n") << yes << 1
                                        << "Calibration files are never sent";
    // The file itself is in order here. What is missing is the option, so the code is 2.
    QTest::newRow("normalization without --engineering")
        << QStringList{} << QByteArray("N\r\n1.0\r\n") << yes << 2 << "only with --engineering";
    // With three slots, the products of slots 1 to 3 fill the tester and leave no place for the
    // rye.
    QTest::newRow("no free slot") << QStringList{"--slots", "3"} << kRyeAsSent << yes << 1
                                  << "No more product files can be stored";
    // Of a 20-byte report 18 bytes are left for the file, as the message says, and the rye file
    // has 23.
    QTest::newRow("larger than a write report")
        << QStringList{"--output-length", "20"} << kRyeAsSent << yes << 1
        << "at most 18 bytes in one file";
    // The name line is not empty in the file, but nothing remains of it on the tester: neither a
    // tab nor a byte of 0x80 and above is kept.
    QTest::newRow("name line empty as stored")
        << QStringList{} << QByteArray("P\r\n1\r\n\t\xe9\r\n") << yes << 1
        << "The product name line is empty as the KVL would store it";
    // The tests start kvlctl without a terminal, so there is nobody to ask, and the command must
    // say so instead of going on.
    QTest::newRow("no terminal and no --yes")
        << QStringList{} << kRyeAsSent << QStringList{} << 2 << "add --yes";
}

void TestKvlctl::sendRefusals()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, message);
    QVERIFY(plugTester(simArguments));
    // Taken with the row's own tester, so the comparison at the end covers testers with few slots
    // or short reports too.
    const QList<QByteArray> before = testerFiles(QStringLiteral("before"));
    const QString path = work(QStringLiteral("file.txt"));
    QVERIFY(writeBytes(path, file));
    const Run run = kvlctl(QStringList{QStringLiteral("send"), path} + options);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err);
    // A refused send prints nothing on standard output: a script that reads it must not find half
    // a result there.
    QVERIFY(run.out.isEmpty());
    QCOMPARE(testerFiles(QStringLiteral("after")), before);
}

// Takes a complete round: back up, spoil the tester, restore, compare. On the way it checks what
// the backup folder and its manifest hold, since restore, diff and sync all read them.
void TestKvlctl::backupDeleteRestoreGivesTheSameFiles()
{
    QVERIFY(plugTester());
    const QString backup = work(QStringLiteral("backup"));
    // What a backup killed part-way left, with its marker: nobody writes it any
    // more, so it goes. The user's folder of a name like it stays as it is.
    QVERIFY(QDir().mkpath(work(QStringLiteral(".backup.partial-dead01"))));
    QVERIFY(writeBytes(work(QStringLiteral(".backup.partial-dead01/Wheat-slot1.txt")), "P\r\n"));
    QVERIFY(writeBytes(work(QStringLiteral(".backup.partial-dead01/")) + partialMarkerName(),
                       partialMarkerText()));
    QVERIFY(QDir().mkpath(work(QStringLiteral(".photos.partial-2024"))));
    QVERIFY(writeBytes(work(QStringLiteral(".photos.partial-2024/important.jpg")), "photo"));
    // The backup of "backup" is also what clears away the leftover of the same name.
    Run run = kvlctl({QStringLiteral("backup"), backup, QStringLiteral("--engineering")});
    QCOMPARE(run.code, 0);
    QVERIFY(!QFileInfo::exists(work(QStringLiteral(".backup.partial-dead01"))));
    QCOMPARE(fileBytes(work(QStringLiteral(".photos.partial-2024/important.jpg"))),
             QByteArray("photo"));
    const QList<QByteArray> original = testerFiles(QStringLiteral("original"));

    // The manifest: who, when, and each file's slot and hash.
    const QJsonObject manifest =
        jsonOf({0, fileBytes(backup + QStringLiteral("/manifest.json")), {}});
    QCOMPARE(manifest.value(QStringLiteral("serialNumber")).toString(),
             QStringLiteral("KV-204871"));
    QCOMPARE(manifest.value(QStringLiteral("model")).toString(), QStringLiteral("KVL-3"));
    const QDateTime date =
        QDateTime::fromString(manifest.value(QStringLiteral("date")).toString(), Qt::ISODate);
    QCOMPARE(date.timeSpec(), Qt::UTC);
    // Two minutes either way leave room for a slow machine, while a date in local time, wrongly
    // marked as UTC, would be off by much more in most time zones.
    QVERIFY(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QStringList names;
    QList<int> productSlots;
    for (const QJsonValue &entry : manifest.value(QStringLiteral("files")).toArray()) {
        const QString name = entry[QStringLiteral("file")].toString();
        names << name;
        if (entry[QStringLiteral("kind")] == QStringLiteral("product"))
            productSlots << entry[QStringLiteral("slot")].toInt();
        // The hash is computed here again from the file on disk, so it vouches for what was
        // written and not only for what was read from the tester.
        QCOMPARE(entry[QStringLiteral("sha256")].toString().toLatin1(),
                 QCryptographicHash::hash(fileBytes(backup + QLatin1Char('/') + name),
                                          QCryptographicHash::Sha256)
                     .toHex());
    }
    // The order is checked along with the names: first the files that exist once, then the
    // products by slot. "English.txt" shows that a language file is named after its language.
    QCOMPARE(names,
             (QStringList{"Calibration.txt", "Diagnostic.txt", "English.txt", "Normalization.txt",
                          "Key.txt", "Wheat-14-slot1.txt", "ΔΩΣ-Barley-slot2.txt",
                          "ШИЙ-Corn-slot3.txt", "Soybeans-slot5.txt"}));
    QCOMPARE(productSlots, (QList<int>{1, 2, 3, 5}));
    // Nothing but the finished folder is left beside it.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .filter(QStringLiteral("backup")),
             QStringList{"backup"});

    // Every product goes, and the language file changes.
    for (const char *slot : {"1", "2", "3", "5"}) {
        QCOMPARE(kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"), QLatin1String(slot),
                         QStringLiteral("--yes")})
                     .code,
                 0);
    }
    const QString german = work(QStringLiteral("german.txt"));
    QVERIFY(writeBytes(german, kGermanLanguage));
    // The language file has no slot to empty, so it is overwritten. A restore that brought back
    // only the products would then fail the last comparison.
    QCOMPARE(kvlctl({QStringLiteral("send"), german, QStringLiteral("--yes")}).code, 0);
    // Makes sure that the tester really differs by now. Otherwise a restore that did nothing would
    // pass below.
    QVERIFY(testerFiles(QStringLiteral("emptied")) != original);

    run = kvlctl({QStringLiteral("restore"), backup, QStringLiteral("--yes")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Product slots: 4 of 10 used"), run.out);
    // The products may have gone into other slots than before, which testerFiles evens out by
    // sorting them.
    QCOMPARE(testerFiles(QStringLiteral("restored")), original);
}

// The damage is a word that the test turns into a change of the backup or the tester. Two of the
// rows add --replace-products to show that even a restore meant to delete products stops before
// the first delete.
void TestKvlctl::refusedRestoreChangesNothing_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("damage"); // what happens to the backup
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    // The backup's four products are gone, and five others leave one slot free.
    QTest::newRow("too few free slots")
        << QStringList{"--slots", "6"} << "others" << QStringList{}
        << "holds 4 product files the KVL lacks, and the KVL has 1 free slot";
    // The file is changed and the manifest is not, so the hash no longer fits.
    QTest::newRow("a file changed") << QStringList{} << "file" << QStringList{"--replace-products"}
                                    << "Wheat-14-slot1.txt does not match its SHA-256";
    // Read as an empty backup, it would let --replace-products delete every product.
    QTest::newRow("a manifest without files")
        << QStringList{} << "no files" << QStringList{"--replace-products"}
        << "\"files\" is missing";
    // Given without --any-tester, the option that allows a backup of another tester.
    QTest::newRow("another tester")
        << QStringList{} << "serial" << QStringList{"--replace-products"} << "of the KVL KV-999";
}

void TestKvlctl::refusedRestoreChangesNothing()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, damage);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QVERIFY(plugTester(simArguments));
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup}).code, 0);
    if (damage == QLatin1String("file")) {
        QByteArray bytes = fileBytes(backup + QStringLiteral("/Wheat-14-slot1.txt"));
        // Changes a number inside the file and leaves its length as it was, so only the hash can
        // tell.
        bytes.replace("12", "13");
        QVERIFY(writeBytes(backup + QStringLiteral("/Wheat-14-slot1.txt"), bytes));
    } else if (damage == QLatin1String("others")) {
        // Empties the tester first and then fills it with five products that the backup does not
        // know. The backup itself stays whole in this case.
        for (const char *slot : {"1", "2", "3", "5"})
            QCOMPARE(kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"),
                             QLatin1String(slot), QStringLiteral("--yes")})
                         .code,
                     0);
        for (int i = 1; i <= 5; ++i) {
            const QString other = work(QStringLiteral("other%1.txt").arg(i));
            QVERIFY(writeBytes(other, "P\r\n1\r\nOther " + QByteArray::number(i) + "\r\n"));
            QCOMPARE(kvlctl({QStringLiteral("send"), other, QStringLiteral("--yes")}).code, 0);
        }
    } else if (damage == QLatin1String("no files")) {
        QByteArray bytes = fileBytes(backup + QStringLiteral("/manifest.json"));
        // Renames the key, so the manifest is still good JSON but has no "files" any more.
        bytes.replace("\"files\"", "\"file\"");
        QVERIFY(writeBytes(backup + QStringLiteral("/manifest.json"), bytes));
    } else if (damage == QLatin1String("serial")) {
        QByteArray bytes = fileBytes(backup + QStringLiteral("/manifest.json"));
        // Only the serial number in the manifest is changed, and the files still fit their hashes.
        bytes.replace("KV-204871", "KV-999");
        QVERIFY(writeBytes(backup + QStringLiteral("/manifest.json"), bytes));
    }
    // A changed language file shows whether anything at all was sent.
    const QString german = work(QStringLiteral("german.txt"));
    // The backup holds the English file and the tester now the German one. A restore that sent
    // just the language file before it stopped would therefore show in the comparison.
    QVERIFY(writeBytes(german, kGermanLanguage));
    QCOMPARE(kvlctl({QStringLiteral("send"), german, QStringLiteral("--yes")}).code, 0);
    const QList<QByteArray> before = testerFiles(QStringLiteral("before"));

    const Run run =
        kvlctl(QStringList{QStringLiteral("restore"), backup, QStringLiteral("--yes")} + options);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err);
    QVERIFY2(run.err.contains("Nothing was sent."), run.err);
    // The message claims that nothing was sent; this checks it against the tester.
    QCOMPARE(testerFiles(QStringLiteral("after")), before);
}

void TestKvlctl::restoreTwiceWritesNothingTheSecondTime()
{
    // The simulator writes each report it gets to this file. That shows writes which change
    // nothing, and which a comparison of the contents could not reveal.
    const QString reports = work(QStringLiteral("reports.log"));
    QVERIFY(plugTester({QStringLiteral("--log-reports"), reports}));
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup}).code, 0);
    const QList<QByteArray> original = testerFiles(QStringLiteral("original"));
    // Wheat goes; the three others stay, so a restore that sends them all duplicates them.
    QCOMPARE(kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"), QStringLiteral("1"),
                     QStringLiteral("--yes")})
                 .code,
             0);
    // Write reports start with their write code, every request with 01.
    auto writes = [&reports] {
        int count = 0;
        for (const QByteArray &line : fileBytes(reports).split('\n'))
            count += (!line.isEmpty() && !line.startsWith("01")) ? 1 : 0;
        return count;
    };
    // Taken after the backups and the delete, so only the restore lies between this number and the
    // next.
    const int before = writes();

    Run run = kvlctl({QStringLiteral("restore"), backup, QStringLiteral("--yes")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("ΔΩΣ-Barley-slot2.txt: already on the KVL"), run.out);
    // Exactly one more. Sending the three products still on the tester again would give four, and
    // would store them twice.
    QCOMPARE(writes(), before + 1); // Wheat alone
    QCOMPARE(testerFiles(QStringLiteral("restored")), original);

    const int afterFirst = writes();
    run = kvlctl({QStringLiteral("restore"), backup, QStringLiteral("--yes")});
    QCOMPARE(run.code, 0);
    // Nothing left to do is a success with a count of 0, not an error.
    QVERIFY2(run.out.contains("Restored 0 files"), run.out);
    QCOMPARE(writes(), afterFirst);
    QCOMPARE(testerFiles(QStringLiteral("again")), original);
}

// The key and normalization files belong to one tester. Here a backup is rewritten to look as if
// KV-999 had made it, and it is restored with the two options that lift the other barriers,
// --engineering and --any-tester.
void TestKvlctl::restoreNeverCopiesAnotherTestersIdentity()
{
    QVERIFY(plugTester());
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup, QStringLiteral("--engineering")}).code, 0);
    // The backup now comes from another tester: its own key and normalization files.
    QJsonObject manifest = jsonOf({0, fileBytes(backup + QStringLiteral("/manifest.json")), {}});
    QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    // Only the two files of this kind are changed. The rest still equals what the tester holds, so
    // the restore has nothing else to send and the comparison at the end must be exact.
    for (int i = 0; i < files.size(); ++i) {
        QJsonObject entry = files.at(i).toObject();
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        if (kind != QLatin1String("key") && kind != QLatin1String("normalization"))
            continue;
        const QString path =
            backup + QLatin1Char('/') + entry.value(QStringLiteral("file")).toString();
        QByteArray bytes = fileBytes(path);
        // The files name their tester, so the serial number has to change in them as well as in
        // the manifest.
        bytes.replace("KV-204871", "KV-999");
        // Puts a line "1" after each line, which makes the file differ from the tester's even
        // where no serial number stands in it. An equal file would be skipped as already there and
        // prove nothing.
        bytes.replace("\r\n", "\r\n1\r\n"); // and other contents
        QVERIFY(writeBytes(path, bytes));
        // The hash is made to fit the new contents. Otherwise the restore would stop there, before
        // it looked at whose files they are.
        entry.insert(QStringLiteral("sha256"),
                     QString::fromLatin1(
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        files[i] = entry;
    }
    manifest.insert(QStringLiteral("files"), files);
    manifest.insert(QStringLiteral("serialNumber"), QStringLiteral("KV-999"));
    QVERIFY(
        writeBytes(backup + QStringLiteral("/manifest.json"), QJsonDocument(manifest).toJson()));
    const QList<QByteArray> before = testerFiles(QStringLiteral("before"));

    const Run run = kvlctl({QStringLiteral("restore"), backup, QStringLiteral("--yes"),
                            QStringLiteral("--engineering"), QStringLiteral("--any-tester")});
    // Holding these files back is a notice on standard error and not a failure: the rest of the
    // restore counts as done.
    QCOMPARE(run.code, 0);
    QVERIFY2(run.err.contains("Key.txt is not sent: it belongs to the KVL KV-999 only."), run.err);
    QVERIFY2(run.err.contains("Normalization.txt is not sent"), run.err);
    QCOMPARE(testerFiles(QStringLiteral("after")), before);
}

// Five slots with four products leave one free slot, and the steps below are worked out around
// that: one new product fits, two do not unless --prune makes room.
void TestKvlctl::diffAndSync()
{
    QVERIFY(plugTester({QStringLiteral("--slots"), QStringLiteral("5")}));
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup}).code, 0);
    Run run = kvlctl({QStringLiteral("diff"), backup});
    QCOMPARE(run.code, 0);
    QVERIFY2(!run.out.contains("differs") && run.out.contains("same"), run.out);

    // A reference folder: Wheat changed, Oats new, Soybeans and the others left out.
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QByteArray wheat = fileBytes(backup + QStringLiteral("/Wheat-14-slot1.txt"));
    // Changes one number, so that the name line stays the same and the file is an altered Wheat 14
    // and not a new product.
    wheat.replace("0.6120", "0.6130");
    QVERIFY(writeBytes(reference + QStringLiteral("/wheat.txt"), wheat));
    QVERIFY(writeBytes(reference + QStringLiteral("/oats.txt"), "P\r\n3\r\nOats 3\r\n"));
    QVERIFY(writeBytes(reference + QStringLiteral("/barley.txt"),
                       fileBytes(backup + QStringLiteral("/ΔΩΣ-Barley-slot2.txt"))));
    QVERIFY(writeBytes(reference + QStringLiteral("/english.txt"),
                       fileBytes(backup + QStringLiteral("/English.txt"))));
    QVERIFY(writeBytes(reference + QStringLiteral("/notes.txt"), "not a tester file\n"));
    // diff passes over notes.txt with a notice and goes on, since it changes nothing. sync refuses
    // the same folder further down.
    run = kvlctl({QStringLiteral("diff"), reference, QStringLiteral("--json")});
    QCOMPARE(run.code, 5);
    QVERIFY2(run.err.contains("reference/notes.txt is skipped: No file termination found"),
             run.err);
    // Keyed by the stored name line, so Barley is looked up as "$A$G$E Barley". Files that have no
    // name line share one key, which is not looked up.
    QMap<QString, QString> status;
    for (const QJsonValue &file : jsonOf(run).value(QStringLiteral("files")).toArray())
        status.insert(file[QStringLiteral("nameLine")].toString(),
                      file[QStringLiteral("status")].toString());
    QCOMPARE(status.value(QStringLiteral("Wheat 14")), QStringLiteral("differs"));
    QCOMPARE(status.value(QStringLiteral("Oats 3")), QStringLiteral("only-in-dir"));
    QCOMPARE(status.value(QStringLiteral("$A$G$E Barley")), QStringLiteral("same"));
    QCOMPARE(status.value(QStringLiteral("Soybeans")), QStringLiteral("only-on-kvl"));
    // --verbose adds the lines that differ: the tester's with a minus, then those of the folder
    // with a plus.
    run = kvlctl({QStringLiteral("diff"), reference, QStringLiteral("--verbose")});
    QVERIFY2(run.out.contains("-0.6120\n+0.6130\n"), run.out);

    // A sync never skips a file: the one that is no tester file stops it.
    run = kvlctl({QStringLiteral("sync"), reference, QStringLiteral("--dry-run")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("reference/notes.txt cannot be used: No file termination found"),
             run.err);
    QVERIFY(QFile::remove(reference + QStringLiteral("/notes.txt")));

    // Five slots, four used: Oats needs one slot, and so does nothing else.
    const QList<QByteArray> before = testerFiles(QStringLiteral("before"));
    run = kvlctl({QStringLiteral("sync"), reference, QStringLiteral("--dry-run")});
    QCOMPARE(run.code, 0);
    // A replacement is a delete followed by a send, so it uses the slot it has just freed. Only
    // Oats needs the fifth slot.
    QVERIFY2(run.out.contains("delete slot 1 (\"Wheat 14\")\nreplace with wheat.txt"), run.out);
    QVERIFY2(run.out.contains("send oats.txt"), run.out);
    QCOMPARE(testerFiles(QStringLiteral("after dry run")), before);

    // A second new product would not fit without --prune, and nothing is written.
    QVERIFY(writeBytes(reference + QStringLiteral("/rye.txt"), "P\r\n3\r\nRye 2\r\n"));
    run = kvlctl({QStringLiteral("sync"), reference, QStringLiteral("--yes")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("holds 2 product files the KVL lacks, and the KVL has 1 free slot"),
             run.err);
    QCOMPARE(testerFiles(QStringLiteral("after refusal")), before);

    // --prune deletes Corn and Soybeans, which the folder lacks. With the free slot that makes
    // three places for two new products, and the tester ends with Wheat, Barley, Oats and Rye.
    run = kvlctl(
        {QStringLiteral("sync"), reference, QStringLiteral("--yes"), QStringLiteral("--prune")});
    QCOMPARE(run.code, 0);
    run = kvlctl({QStringLiteral("diff"), reference});
    // None of these may be left after a prune. The last one includes the column with the kind, so
    // the line of the normalization file, which is also only on the KVL, does not match it.
    for (const char *word : {"differs", "only in DIR", "duplicate", "only on the KVL  product"})
        QVERIFY2(!run.out.contains(word), run.out);
    // The normalization file is only on the KVL: listed, and not counted against a folder
    // that holds none.
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("only on the KVL  normalization") &&
                 run.out.contains("[not counted]"),
             run.out);

    // A second file of a product name, after one the KVL holds as it is: sync refuses the
    // folder, so diff does not call it in line.
    QVERIFY(writeBytes(reference + QStringLiteral("/wheat2.txt"),
                       fileBytes(backup + QStringLiteral("/Wheat-14-slot1.txt"))));
    run = kvlctl({QStringLiteral("diff"), reference});
    QCOMPARE(run.code, 5);
    QVERIFY2(run.out.contains("duplicate        product        \"Wheat 14\"  (wheat2.txt)\n"),
             run.out);
}

// Each row is run twice, once as text and once with --json. The commands must therefore fail the
// same way the second time, which they do because none of them changes anything.
void TestKvlctl::exitCodes_data()
{
    QTest::addColumn<bool>("tester");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // 3 stands for no tester, whether none is plugged in or --device names one that is not there.
    // 1 is a failure and 2 a wrong command line.
    QTest::newRow("no tester: info")
        << false << QStringList{"info"} << 3 << "No KVL is plugged in.";
    QTest::newRow("no tester at --device: devices")
        << false << QStringList{"devices", "--device", "KV-1"} << 3 << "No KVL is plugged in at";
    QTest::newRow("an option of tester commands, to one without a tester")
        << false << QStringList{"history", ".", "--device", "KV-1"} << 2
        << "\"history\" does not take the option --device";
    // watch and doctor look at every tester: a --device they would pass over is refused.
    QTest::newRow("--device to a command of every tester")
        << true << QStringList{"watch", "--backup-to", "b", "--once", "--device", "KV-1"} << 2
        << "\"watch\" does not take the option --device";
    QTest::newRow("no tester at --device")
        << true << QStringList{"slots", "--device", "/nowhere"} << 3 << "No KVL is plugged in at";
    QTest::newRow("unknown command") << true << QStringList{"format"} << 2 << "Unknown command";
    // A misspelt command is answered with the nearest one there is, and it is not run.
    QTest::newRow("a slip in a command") << true << QStringList{"restor", "d"} << 2
                                         << "Unknown command \"restor\". Did you mean \"restore\"?";
    QTest::newRow("a slip in help's command")
        << true << QStringList{"help", "bakup"} << 2 << "Did you mean \"backup\"?";
    QTest::newRow("no tester with that serial number")
        << true << QStringList{"info", "--device", "KV-0"} << 3 << "nor with that serial number";
    // -o names a file in a folder that exists, or the folder: one that is not is not made.
    QTest::newRow("-o into a missing folder")
        << true << QStringList{"read", "language", "-o", "missing/"} << 1
        << "The folder missing/ does not exist.";
    QTest::newRow("-o to a file in a missing folder")
        << true << QStringList{"read", "language", "--output", "missing/x.txt"} << 1
        << "missing does not exist.";
    QTest::newRow("option the command does not take")
        << true << QStringList{"info", "--slot", "1"} << 2 << "does not take the option --slot";
    QTest::newRow("product without --slot")
        << true << QStringList{"read", "product"} << 2 << "needs --slot";
    QTest::newRow("key without --engineering")
        << true << QStringList{"read", "key"} << 2 << "only with --engineering";
    // Slot 1 holds Wheat. With no terminal to ask on, the delete must stop until --yes is added.
    QTest::newRow("delete without a terminal")
        << true << QStringList{"delete", "--slot", "1"} << 2 << "add --yes";
    QTest::newRow("an empty slot")
        << true << QStringList{"read", "product", "--slot", "4"} << 1 << "Slot 4 is empty.";
    // The folder the tests are run in serves as one that exists and holds no backup. The message
    // gives the folder as it was typed.
    QTest::newRow("restore a folder that is no backup")
        << true << QStringList{"restore", ".", "--yes"} << 1
        << ". has no manifest.json: it is no backup. Nothing was sent.";
    QTest::newRow("backup into a used folder")
        << true << QStringList{"backup", "."} << 1 << "already exists";
    // FILE: a plain file the case makes.
    QTest::newRow("backup below a file") << true << QStringList{"backup", "FILE/b"} << 1
                                         << "Cannot create the folder FILE: Not a directory.";
    QTest::newRow("watch below a file")
        << true << QStringList{"watch", "--once", "--backup-to", "FILE/w"} << 2
        << "Cannot create the folder FILE/w: Not a directory.";
    // A PC file that is not a regular file is never opened for reading.
    QTest::newRow("send a folder") << true << QStringList{"send", "."} << 1 << "Is a directory.";
    // Reading /dev/zero would not end, so the check for a regular file has to come before the
    // reading.
    QTest::newRow("send a device")
        << true << QStringList{"send", "/dev/zero"} << 1 << "/dev/zero is not a regular file.";
    QTest::newRow("send a missing file")
        << true << QStringList{"send", "missing.txt"} << 1 << "missing.txt does not exist.";
}

void TestKvlctl::exitCodes()
{
    QFETCH(bool, tester);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString plainFile = m_dir->filePath(QStringLiteral("plain"));
    QVERIFY(writeBytes(plainFile, "not a folder"));
    // The place of the plain file is known only now, so the word FILE in the row is exchanged in
    // the arguments and in the expected message alike.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("FILE"), plainFile);
    message.replace(QStringLiteral("FILE"), plainFile);
    if (tester)
        QVERIFY(plugTester());
    else
        QVERIFY(QDir().mkpath(bus()));
    const Run run = kvlctl(arguments);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err);
    // Looks in the folder the test runs in, where "-o missing/" would have made its folder.
    QVERIFY(!QFileInfo::exists(QStringLiteral("missing")));

    // With --json the same failure is one JSON object on standard error.
    const Run json = kvlctl(arguments + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.code, code);
    QVERIFY2(json.err.endsWith("}\n") && json.err.count('\n') == 1, json.err);
    const QJsonObject failure = QJsonDocument::fromJson(json.err).object();
    QCOMPARE(failure.value(QStringLiteral("formatVersion")).toInt(), 1);
    QCOMPARE(failure.value(QStringLiteral("exitCode")).toInt(), code);
    // The position in the list is the exit code: 0 is "done", 2 "usage", 5 "differs". The order
    // must follow the codes, and a new code needs its word here.
    const QStringList words{"done", "failed", "usage", "no-tester", "in-use", "differs"};
    QCOMPARE(failure.value(QStringLiteral("status")).toString(), words.value(code));
    QVERIFY2(failure.value(QStringLiteral("error")).toString().contains(message), json.err);
}

// Only a plain yes deletes. An empty line counts as no, as the capital N in "[y/N]" says.
void TestKvlctl::asksOnATerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("slot1");
    QTest::newRow("yes") << QByteArray("y\n") << 0 << QByteArray("  1  Available");
    QTest::newRow("no") << QByteArray("n\n") << 1 << QByteArray("  1  Wheat 14");
    QTest::newRow("nothing") << QByteArray("\n") << 1 << QByteArray("  1  Wheat 14");
}

// Starts script(1) by itself instead of through kvlctlOnTerminal, which sends no answer: there the
// input is closed at once.
void TestKvlctl::asksOnATerminal()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QByteArray, slot1);
    QVERIFY(plugTester());
    // script(1) gives kvlctl a terminal and passes the answer to it.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"),
                   QStringLiteral("'%1' delete --slot 1").arg(QStringLiteral(KVLCTL_PATH)),
                   QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted(5000));
    // Written before the question has appeared. The answer waits in the terminal until kvlctl
    // reads it, so the test does not have to watch for the prompt.
    process.write(answer);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    const QByteArray shown = process.readAllStandardOutput();
    QVERIFY2(shown.contains("Delete the product file \"Wheat 14\" in slot 1 from the KVL for good? "
                            "[y/N]"),
             shown);
    // An answer of no gives code 1, so a script can see that nothing was deleted.
    QCOMPARE(process.exitCode(), code);
    // Asked in a new run, so it is the tester that tells whether the product is still there and
    // not the program that may have deleted it.
    const QByteArray line = kvlctl({QStringLiteral("slots")}).out.split('\n').value(0);
    QVERIFY2(line.startsWith(slot1), line);
}

// Takes the names of the commands from the overview and then asks each for its help. A command
// that is listed but has no help, or whose two forms of help differ, fails here.
void TestKvlctl::helpOfEveryCommand()
{
    const auto fitsTheTerminal = [](const QByteArray &text) {
        for (const QByteArray &line : text.split('\n')) {
            // The line is decoded first, since a letter outside ASCII is several bytes in UTF-8
            // but takes one place on the terminal.
            if (QString::fromUtf8(line).size() > 80)
                return false;
        }
        return true;
    };
    const Run overview = kvlctl({QStringLiteral("--help")});
    QCOMPARE(overview.code, 0);
    QVERIFY2(fitsTheTerminal(overview.out), overview.out);
    // The commands, from the overview: an entry under "Commands:" up to the blank line.
    const QByteArray commandSection = overview.out.split('\n').contains("Commands:")
                                          ? overview.out.mid(overview.out.indexOf("Commands:\n"))
                                          : QByteArray();
    QStringList commands;
    // Exactly two blanks and then a letter begin an entry, and its first word is the command.
    // Lines set in deeper carry on a description and are passed over.
    for (const QByteArray &line : commandSection.left(commandSection.indexOf("\n\n")).split('\n')) {
        if (line.startsWith("  ") && line.at(2) != ' ')
            commands << QString::fromUtf8(line.mid(2).split(' ').value(0));
    }
    // The full list in its order: a new command has to be added here, and the loop below then
    // checks its help.
    QCOMPARE(commands, (QStringList{"devices", "info", "slots", "read", "send", "delete", "backup",
                                    "history", "report", "restore", "diff", "sync", "watch",
                                    "doctor", "station", "help"}));

    for (const QString &command : std::as_const(commands)) {
        const Run help = kvlctl({command, QStringLiteral("--help")});
        QVERIFY2(help.code == 0, help.err);
        // The blank after the name makes sure that the whole word matches and not just its
        // beginning.
        QVERIFY2(help.out.startsWith("Usage: kvlctl " + command.toUtf8() + ' '), help.out);
        QVERIFY2(help.out.contains("\nOptions:\n  -") && help.out.contains("\n  --json  ") &&
                     help.out.contains("\nExit status:\n  0"),
                 help.out);
        QVERIFY2(fitsTheTerminal(help.out), help.out);
        // "kvlctl help X" and "kvlctl X --help" have to give the same text, byte for byte. "help"
        // is in the list too and is asked about itself.
        const Run asked = kvlctl({QStringLiteral("help"), command});
        QCOMPARE(asked.code, 0);
        QCOMPARE(asked.out, help.out);
    }
    // A command's help has its own options and exit codes, not the others'.
    const Run read = kvlctl({QStringLiteral("read"), QStringLiteral("-h")});
    QVERIFY2(read.out.contains("\n  -o, --output FILE|DIR/") && read.out.contains("\n  --slot N"),
             read.out);
    // read cannot end in "differs", so its help must not list exit status 5, while the help of
    // diff below must.
    QVERIFY2(!read.out.contains("--prune") && !read.out.contains("\n  5 "), read.out);
    QVERIFY2(kvlctl({QStringLiteral("help"), QStringLiteral("diff")}).out.contains("\n  5 "),
             "diff's exit status 5");
    // The options for a tester go with the commands that use one, and the
    // overview's "Options:" line under a command, which the completions read, says so.
    for (const QString &command : {QStringLiteral("history"), QStringLiteral("report")}) {
        const QByteArray help = kvlctl({command, QStringLiteral("--help")}).out;
        QVERIFY2(!help.contains("--device") && !help.contains("--debug") &&
                     help.contains("\n  -q, --quiet"),
                 help);
    }
    QVERIFY2(read.out.contains("\n  --device PATH|SERIAL") && read.out.contains("\n  --debug"),
             read.out);
    // watch takes every tester plugged in: --debug, but no --device to pick one.
    const QByteArray watch = kvlctl({QStringLiteral("watch"), QStringLiteral("--help")}).out;
    QVERIFY2(watch.contains("\n  --debug") && !watch.contains("\n  --device"), watch);
    QVERIFY2(overview.out.contains("Options: --slot, --yes, --device, --debug."), overview.out);
}

void TestKvlctl::debugAndProgress()
{
    QVERIFY(plugTester());
    // --debug shows the exchanges with the tester; without it they are not shown.
    Run run = kvlctl({QStringLiteral("info"), QStringLiteral("--debug")});
    QCOMPARE(run.code, 0);
    // "kvl.hid" is the logging category, which begins each line. The lines go to standard error,
    // so they do not mix with the result.
    QVERIFY2(run.err.contains("kvl.hid: report"), run.err);
    QVERIFY2(!kvlctl({QStringLiteral("info")}).err.contains("kvl.hid"), "a debug line");

    // Progress on a terminal (script(1) gives kvlctl one): cleared when done,
    // and without escape codes on a terminal that has none.
    for (const QString &term : {QStringLiteral("dumb"), QStringLiteral("xterm")}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("TERM"), term);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                                 QStringLiteral("'%1' backup '%2'")
                                                     .arg(QStringLiteral(KVLCTL_PATH),
                                                          work(QStringLiteral("backup-") + term)),
                                                 QStringLiteral("/dev/null")});
        QVERIFY(process.waitForStarted(5000));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray shown = process.readAllStandardOutput();
        QVERIFY2(shown.contains("[1/"), shown);
        // What comes before the result ends in the cleared progress line.
        const QByteArray before = shown.left(shown.indexOf("Backed up"));
        if (term == QLatin1String("dumb")) {
            QVERIFY2(!shown.contains('\x1b'), shown);
            // Without escape codes the line is overwritten with blanks, at least ten of them,
            // between two carriage returns.
            QVERIFY2(QRegularExpression(QStringLiteral("\\r {10,}\\r$"))
                         .match(QString::fromUtf8(before))
                         .hasMatch(),
                     shown);
        } else {
            // Here a carriage return and ESC[K, which erases to the end of the line, are enough.
            QVERIFY2(before.endsWith("\r\x1b[K"), shown);
        }
    }
}

// The test itself is the first program: it holds the tester through TesterSession, as the window
// does, while kvlctl runs as the second.
void TestKvlctl::secondProgramFindsTheTesterInUse()
{
    QVERIFY(plugTester());
    SimBusBackend backend(bus());
    TesterSession window(&backend);
    QCOMPARE(window.hold(), HoldResult::Held);
    // The lock lives beside the tester on the bus, whatever either program's environment. The
    // tester's own entry aside: a plain file on Windows, a socket on Linux.
    const QString socket = window.testerPaths().value(0);
    // The lock is named after the tester's own entry in the same folder: a tester at "bus/x" has
    // its lock at "bus/.x.lock".
    const QString lock = QFileInfo(socket).path() + "/." + QFileInfo(socket).fileName() + ".lock";
    // Lists the bus again at each call, hidden files included, because the name of the lock begins
    // with a dot. If the tester's own entry is not among the files, the removal does nothing.
    const auto besideTheTester = [this, &socket] {
        QStringList files = QDir(bus()).entryList(QDir::Files | QDir::Hidden);
        files.removeOne(QFileInfo(socket).fileName());
        return files;
    };
    QCOMPARE(besideTheTester(), QStringList{QFileInfo(lock).fileName()});
    // Code 4 is in use, which a script can tell from no tester at all, code 3. The message is
    // compared as a whole, so nothing else may be printed with it.
    const Run busy = kvlctl({QStringLiteral("info")});
    QCOMPARE(busy.code, 4);
    QCOMPARE(busy.err, QByteArray("kvlctl: The KVL is in use by another program.\n"));
    QVERIFY(busy.out.isEmpty());
    // devices lists the tester all the same and says in its line why no more can be told.
    QVERIFY(kvlctl({QStringLiteral("devices")}).out.contains("(in use by another program)"));

    window.release();
    QCOMPARE(kvlctl({QStringLiteral("info")}).code, 0);
    // Nothing is left on the bus once both have let go.
    QCOMPARE(besideTheTester(), QStringList());

    // A lock that cannot be taken is an error with its reason, never a go-ahead.
    QVERIFY(QDir().mkdir(lock));
    // A delete is used because going on without the lock would do lasting harm here. The last line
    // of the test finds Wheat still in slot 1.
    const Run refused = kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"),
                                QStringLiteral("1"), QStringLiteral("--yes")});
    QCOMPARE(refused.code, 1);
    QCOMPARE(QString::fromUtf8(refused.err),
             "kvlctl: The KVL could not be locked against other programs, so it was not used: " +
                 lock + ": Is a directory.\n");
    QVERIFY(kvlctl({QStringLiteral("devices")})
                .out.contains(QFile::encodeName("(could not be locked: " + lock)));
    // The session in this process meets the same obstacle and keeps it apart from a tester that
    // someone else holds.
    QCOMPARE(window.hold(), HoldResult::LockFailed);
    QVERIFY(QDir().rmdir(lock));
    QVERIFY(kvlctl({QStringLiteral("slots")}).out.startsWith("  1  Wheat 14"));
}

void TestKvlctl::severalTestersNeedDevice()
{
    QVERIFY(plugTester());
    // Six slots instead of ten, so that the output of "info" shows which of the two answered.
    QVERIFY(plugTester({QStringLiteral("--slots"), QStringLiteral("6"), QStringLiteral("--serial"),
                        QStringLiteral("KV-6")}));
    const QJsonArray devices = jsonOf(kvlctl({QStringLiteral("devices"), QStringLiteral("--json")}))
                                   .value(QStringLiteral("devices"))
                                   .toArray();
    QCOMPARE(devices.size(), 2);

    const Run several = kvlctl({QStringLiteral("info")});
    // Code 2, since the command line can be completed with --device. The message lists each path,
    // so the user can copy one from it.
    QCOMPARE(several.code, 2);
    QVERIFY2(several.err.contains("choose one with --device PATH"), several.err);
    // A set, because the order in which the bus lists the two testers does not matter.
    QSet<QByteArray> slotCounts;
    for (const QJsonValue &device : devices) {
        const QString path = device[QStringLiteral("path")].toString();
        QVERIFY2(several.err.contains(path.toUtf8()), several.err);
        const Run one = kvlctl({QStringLiteral("info"), QStringLiteral("--device"), path});
        QCOMPARE(one.code, 0);
        // Index 2 is the third line of "info", the one with the slots.
        slotCounts << one.out.split('\n').value(2);
    }
    QCOMPARE(slotCounts,
             (QSet<QByteArray>{"Product slots: 4 of 10 used", "Product slots: 4 of 6 used"}));

    // --device takes a serial number too.
    const Run bySerial =
        kvlctl({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("KV-6")});
    QCOMPARE(bySerial.code, 0);
    QVERIFY2(bySerial.out.contains("Product slots: 4 of 6 used"), bySerial.out);
    const Run listed =
        kvlctl({QStringLiteral("devices"), QStringLiteral("--device"), QStringLiteral("KV-6")});
    QCOMPARE(listed.code, 0);
    // With --device the list is cut down to the one tester, and one line break means one entry.
    QCOMPARE(listed.out.count('\n'), 1);
    QVERIFY2(listed.out.contains("  KV-6  "), listed.out);
}

// Each kvlctl holds every tester in turn to ask it for its serial number, so
// the others find one it holds in use for a moment: they wait for it, and one
// held for longer is in use, never missing.
void TestKvlctl::serialNumbersAskedAtOnce()
{
    constexpr int kTesters = 12;
    for (int i = 0; i < kTesters; ++i)
        QVERIFY(plugTester({QStringLiteral("--serial"), QStringLiteral("KV-%1").arg(i)}));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    // Returns without waiting, so all the programs are running before the first result is looked
    // at. The QProcess is held by pointer because it cannot be copied or moved into the vector.
    auto start = [&](const QString &serial) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(KVLCTL_PATH),
                       {QStringLiteral("info"), QStringLiteral("--device"), serial});
        return process;
    };
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kTesters; ++i)
        runs.push_back(start(QStringLiteral("KV-%1").arg(i)));
    // The results are taken in order, but the programs overlap as they like. Each must name its
    // own tester, so none has settled for another one that happened to be free.
    for (int i = 0; i < kTesters; ++i) {
        QProcess &run = *runs.at(size_t(i));
        QVERIFY(run.waitForFinished(30000));
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0, err);
        QVERIFY(run.readAllStandardOutput().startsWith(
            QStringLiteral("Serial number: KV-%1\n").arg(i).toUtf8()));
    }

    // Another program holds the tester the bus lists first.
    SimBusBackend backend(bus());
    TesterSession other(&backend);
    const QString first = other.testerPaths().value(0);
    QCOMPARE(other.hold(first), HoldResult::Held);
    // Read from the session that now holds the tester. Which of the twelve the bus lists first is
    // not known beforehand.
    const QString serial = other.identity().serialNumber;
    // Let go within the wait: taken then.
    std::unique_ptr<QProcess> waiting = start(serial);
    // After a second the program must still be running: it waits for the tester and has neither
    // given up nor found it missing. The tester is then let go, and the same run must succeed.
    QTest::qWait(1000);
    QCOMPARE(waiting->state(), QProcess::Running);
    other.release();
    QVERIFY(waiting->waitForFinished(30000));
    QCOMPARE(waiting->exitCode(), 0);
    // Held for good: in use, and a serial number no free tester has may be it.
    QCOMPARE(other.hold(first), HoldResult::Held);
    // KV-99 belongs to no tester here. kvlctl cannot know that while one tester cannot be asked,
    // so both numbers give code 4 and not 3.
    for (const QString &asked : {serial, QStringLiteral("KV-99")}) {
        const Run busy = kvlctl({QStringLiteral("devices"), QStringLiteral("--device"), asked});
        QCOMPARE(busy.code, 4);
        QVERIFY2(busy.err.contains(QStringLiteral("No free KVL has the serial number %1, and "
                                                  "another program holds %2")
                                       .arg(asked, first)
                                       .toUtf8()),
                 busy.err);
    }
    // A free tester is still taken: any but the held one, whichever the bus lists first.
    const QString free =
        serial == QStringLiteral("KV-5") ? QStringLiteral("KV-6") : QStringLiteral("KV-5");
    QCOMPARE(kvlctl({QStringLiteral("info"), QStringLiteral("--device"), free}).code, 0);
}

// Three commands that name a folder after the serial number. watch runs with --once so that it
// ends by itself.
void TestKvlctl::serialTooLongForAFolderNameIsSaid_data()
{
    QTest::addColumn<QStringList>("command"); // DIR: a folder of the test's own
    QTest::newRow("backup --history") << QStringList{"backup", "--history", "DIR"};
    QTest::newRow("watch --history") << QStringList{"watch", "--history", "DIR", "--once"};
    QTest::newRow("watch --backup-to") << QStringList{"watch", "--backup-to", "DIR", "--once"};
}

// A serial number longer than a file name may be: the folder it names cannot
// be made, and the system's reason says why.
void TestKvlctl::serialTooLongForAFolderNameIsSaid()
{
    QFETCH(QStringList, command);
    // "KV-" and 297 letters make 300 characters, while common file systems allow 255 bytes in one
    // name.
    QVERIFY(plugTester({QStringLiteral("--serial"), QStringLiteral("KV-") + QString(297, 'x')}));
    // The pattern covers the whole argument, so only the word DIR by itself is exchanged.
    command.replaceInStrings(QRegularExpression(QStringLiteral("^DIR$")), work("fleet"));
    const Run run = kvlctl(command);
    QCOMPARE(run.code, 1);
    // Both outputs are searched together, because it does not matter to the test on which one each
    // command reports the failure.
    QVERIFY2((run.out + run.err).contains("Cannot create the folder ") &&
                 (run.out + run.err).contains(": File name too long."),
             run.out + run.err);
}

// A product name may be longer than a file name can be, so the file name is cut while the contents
// must stay whole. backup and read must cut it the same way.
void TestKvlctl::longProductNameIsBackedUp()
{
    QVERIFY(plugTester());
    // A name line the tester takes, far longer than a file name may be.
    const QByteArray product = "P\r\n1\r\n" + QByteArray(300, 'x') + " 1\r\n";
    QVERIFY(writeBytes(work(QStringLiteral("long.txt")), product));
    QCOMPARE(
        kvlctl({QStringLiteral("send"), work(QStringLiteral("long.txt")), QStringLiteral("--yes")})
            .code,
        0);
    // The name is cut to 100 characters and the slot is put after that, so two long names with the
    // same beginning still get different files. Slot 4 was the first free one.
    const QString name = QString(100, QLatin1Char('x')) + QStringLiteral("-slot4.txt");

    const QString backup = work(QStringLiteral("backup"));
    Run run = kvlctl({QStringLiteral("backup"), backup});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(fileBytes(backup + QLatin1Char('/') + name), product);

    QVERIFY(QDir().mkdir(work(QStringLiteral("read"))));
    run = kvlctl({QStringLiteral("read"), QStringLiteral("product"), QStringLiteral("--slot"),
                  QStringLiteral("4"), QStringLiteral("-o"), work(QStringLiteral("read/"))});
    QVERIFY2(run.code == 0, run.err);
    QCOMPARE(fileBytes(work(QStringLiteral("read/")) + name), product);
}

void TestKvlctl::missingBusFolderIsSaid()
{
    // No tester has been plugged and the folder has not been made, so this is a wrong bus path and
    // not an empty bus. That is why the code is 1 and not 3.
    const Run run = kvlctl({QStringLiteral("info")});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err,
             "kvlctl: The simulator bus folder " + QFile::encodeName(bus()) + " does not exist.\n");
    // kvlctl must not make the folder either, which would turn a mistyped path into an empty bus.
    QVERIFY(!QFileInfo::exists(bus()));
}

// A simulated tester whose socket this user may not open is said as a tester on hidraw is,
// not as no tester at all.
void TestKvlctl::aTesterThisUserMayNotOpenIsPermissionDenied()
{
    // With the name given, the test knows which entry of the bus to change the permissions of.
    QVERIFY(plugTester({QStringLiteral("--socket-name"), QStringLiteral("locked")}));
    const QString socket = QDir(bus()).filePath(QStringLiteral("locked"));
    // Takes all rights away, the owner's included. As root that would have no effect, which is why
    // the commands below go through kvlctlAsUser.
    QVERIFY(QFile::setPermissions(socket, QFileDevice::Permissions()));
    for (const QString &command : {QStringLiteral("info"), QStringLiteral("devices")}) {
        const Run run = kvlctlAsUser({command});
        // devices fails as well, although it prints its list: a list in which a tester could not
        // be opened is not complete.
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("may not open it"), run.err);
        QVERIFY2(run.err.contains("Permission denied"), run.err);
        if (command == QLatin1String("devices"))
            QVERIFY2(run.out.contains("(permission denied)"), run.out);
    }
    // Once it may be opened, it is the tester it always was.
    QVERIFY(QFile::setPermissions(socket, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(kvlctlAsUser({QStringLiteral("info")}).code, 0);
}

// The message is the whole of standard error. The rows without "closed" write to a device that is
// full, and the others start with no standard output.
void TestKvlctl::writeErrorOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("message");
    const QByteArray full = "kvlctl: write error: No space left on device\n";
    const QByteArray closed = "kvlctl: standard output is closed\n";
    QTest::newRow("read") << QStringList{"read", "language"} << false << full;
    QTest::newRow("info") << QStringList{"info"} << false << full;
    QTest::newRow("json") << QStringList{"slots", "--json"} << false << full;
    QTest::newRow("version") << QStringList{"--version"} << false << full;
    // Started without a standard output at all (">&-"), whatever files it opens meanwhile.
    QTest::newRow("read, closed") << QStringList{"read", "language"} << true << closed;
    QTest::newRow("info, closed") << QStringList{"info"} << true << closed;
    // A result lost is a failure, whatever the command would have said: here "differs".
    QTest::newRow("diff that differs") << QStringList{"diff", "REF"} << false << full;
    QTest::newRow("diff that differs, closed") << QStringList{"diff", "REF"} << true << closed;
}

// Output that never reached its file is a failure, said with the system's reason.
void TestKvlctl::gitMissingIsOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    // REPO stands for a folder that the test makes. It exists and is empty, so git is the only
    // thing missing.
    QTest::newRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("REPO")} << 1;
    QTest::newRow("report") << QStringList{QStringLiteral("report"), QStringLiteral("--history"),
                                           QStringLiteral("REPO")}
                            << 1;
    QTest::newRow("backup --history")
        << QStringList{QStringLiteral("backup"), QStringLiteral("--history"),
                       QStringLiteral("REPO")}
        << 1;
    // watch finds it among the settings it checks at the start, each a wrong setting.
    QTest::newRow("watch --history")
        << QStringList{QStringLiteral("watch"), QStringLiteral("--once"),
                       QStringLiteral("--history"), QStringLiteral("REPO")}
        << 2;
}

// Without git on PATH, every command that keeps a history says so in one line before it
// touches the tester or the folder.
void TestKvlctl::gitMissingIsOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QVERIFY(plugTester());
    const QString repo = work(QStringLiteral("history"));
    QVERIFY(QDir().mkpath(repo));
    arguments.replaceInStrings(QStringLiteral("REPO"), repo);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    // PATH without the folders that hold git; the rest stays, for the libraries a Windows
    // program is found by.
    QStringList path;
    for (const QString &folder : environment.value(QStringLiteral("PATH"))
                                     .split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // Each folder of PATH is searched by itself and kept only if no git is found in it. Other
        // programs in a folder that is left out go with it, but kvlctl does not need PATH to
        // start: it is given by its full path.
        if (QStandardPaths::findExecutable(QStringLiteral("git"), {folder}).isEmpty())
            path << folder;
    }
    environment.insert(QStringLiteral("PATH"), path.join(QDir::listSeparator()));
    process.setProcessEnvironment(environment);
    // An empty standard input, so that a question would end at once instead of holding up the
    // test.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KVLCTL_PATH), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Checked first, because the exit code has no meaning when the program has crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("git program is not installed"), err.constData());
    // The folder is as empty as before: not even the first files of a history were made in it.
    QCOMPARE(QDir(repo).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestKvlctl::writeErrorOnStandardOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, closed);
    QFETCH(QByteArray, message);
    QVERIFY(plugTester());
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/rye.txt"), kRyeAsSent));
    // Shows that diff gives 5 while its output can be written. The 1 expected below is then due to
    // the lost output alone.
    QCOMPARE(kvlctl({QStringLiteral("diff"), reference}).code, 5);
    arguments.replaceInStrings(QStringLiteral("REF"), reference);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // How a program is started without a standard output depends on the system. Where that cannot
    // be done, the row is skipped and not counted as passed.
    if (closed && !TestAccess::closeStandardOutput(process))
        QSKIP("this system starts no program with its standard output closed");
    if (!closed) {
        if (TestAccess::fullDevice().isEmpty())
            QSKIP("this system has no device that is always full");
        // Writes to this device fail for want of space. That may show only when the output is
        // flushed, so kvlctl has to check there as well.
        process.setStandardOutputFile(TestAccess::fullDevice());
    }
    process.start(QStringLiteral(KVLCTL_PATH), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), message);
}

// Each case is tried on a plain file and through a symbolic link. Without --yes and with no
// terminal to ask on, the answer is code 2 and the file stays.
void TestKvlctl::readOutputAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("code");
    QTest::newRow("a file, nobody to ask") << false << false << 2;
    QTest::newRow("a file, --yes") << false << true << 0;
    QTest::newRow("a link, nobody to ask") << true << false << 2;
    QTest::newRow("a link, --yes") << true << true << 0;
}

// read -o replaces a file only when told to, as Save asks first; through a
// link the file it names is replaced and the link stays.
void TestKvlctl::readOutputAsksBeforeReplacing()
{
    QFETCH(bool, link);
    QFETCH(bool, yes);
    QFETCH(int, code);
    QVERIFY(plugTester());
    // Contents that no tester file has, so it is plain afterwards whether the file was replaced.
    const QString target = work(QStringLiteral("mine.txt"));
    QVERIFY(writeBytes(target, "mine\r\n"));
    QString output = target;
    if (link) {
        output = work(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(target, output));
    }
    QStringList arguments{QStringLiteral("read"), QStringLiteral("language"), QStringLiteral("-o"),
                          output};
    if (yes)
        arguments << QStringLiteral("--yes");
    const Run run = kvlctl(arguments);
    QCOMPARE(run.code, code);
    const QByteArray language = kvlctl({QStringLiteral("read"), QStringLiteral("language")}).out;
    QVERIFY(!language.isEmpty());
    // Read through the name of the target and not of the link. With --yes the new contents must
    // have reached the file that the link points to.
    QCOMPARE(fileBytes(target), yes ? language : QByteArray("mine\r\n"));
    if (!yes)
        QVERIFY2(run.err.contains("add --yes"), run.err);
    // Replacing a file by renaming a new one over it would turn the link into a plain file. The
    // link must still be one, and a plain file must not have become one.
    QCOMPARE(QFileInfo(output).isSymLink(), link);
}

void TestKvlctl::shortReportsAreSaidOnce_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("1-byte input reports") << "--input-length=1";
    QTest::newRow("2-byte output reports") << "--output-length=2";
}

// A device whose reports cannot carry a request: only the reason, no log line before it.
void TestKvlctl::shortReportsAreSaidOnce()
{
    QFETCH(QString, option);
    QVERIFY(plugTester({option}));
    const Run run = kvlctl({QStringLiteral("info")});
    QCOMPARE(run.code, 1);
    // One line break and the program's name in front: the reason is said once, with no log line of
    // the lower layer before or after it.
    QVERIFY2(run.err.startsWith("kvlctl: ") && run.err.count('\n') == 1, run.err);
}

// Builds 24 rows, each of the eight causes for each of three commands, so that a check made for
// one command cannot be missing from another.
void TestKvlctl::writeRefusalsWriteNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("message");
    struct Cause
    {
        QString name;
        QStringList simArguments;
        QString message;
        // Left empty where all the commands use the same words.
        QString backupMessage; // restore's words, where a backup says it otherwise
    };
    // The names of the causes are compared again in the test, which sets each one up. A cause
    // added here needs its branch there.
    const Cause causes[] = {
        {"unreadable folder", {}, "cannot be read: Permission denied", {}},
        {"unreadable file", {}, "rye.txt cannot be used: Permission denied", "Permission denied"},
        {"LF line ends",
         {},
         "rye.txt cannot be used: No file termination found",
         "rye.txt in the backup is no good product file"},
        {"two files of one product", {}, "name one product, \"Wheat 14\"", {}},
        {"two language files", {}, "are both language files", "a second language file"},
        {"name line empty on the tester", {}, "the product name line is empty", {}},
        {"larger than the tester gives back", {}, "holds and gives back at most 4092 bytes", {}},
        {"a used slot that is no product",
         {"--not-a-product", "4"},
         "Slot 4 is used but did not read as a product file",
         {}},
    };
    for (const char *command : {"sync", "restore", "watch"}) {
        for (const Cause &cause : causes) {
            const bool restore = QLatin1String(command) == QLatin1String("restore");
            QTest::addRow("%s: %s", command, qPrintable(cause.name))
                << QString::fromLatin1(command) << cause.name << cause.simArguments
                << (restore && !cause.backupMessage.isEmpty() ? cause.backupMessage
                                                              : cause.message);
        }
    }
}

// Every refusal of sync, restore and watch --sync comes before the first write,
// and names its cause.
void TestKvlctl::writeRefusalsWriteNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, cause);
    QFETCH(QStringList, simArguments);
    QFETCH(QString, message);
    const bool restore = command == QLatin1String("restore");
    const QString folder = work(QStringLiteral("folder"));
    const QByteArray rye = "P\r\n55\r\nRye Grain\r\n9.5\r\n";
    // A backup of this tester, or a reference folder of one product the tester lacks,
    // so that a sync or restore that went on would write.
    std::function<bool(const QString &, const QByteArray &, const QString &)> put;
    // Counted up before use, so the first product put in gets slot 21, beyond the ten slots of the
    // tester.
    int slot = 20; // slots the backup's own products do not use
    if (restore) {
        // The backup is made from a first tester, which is then taken away. The one plugged below
        // starts with the same contents and has a log of its own, so the reports of the backup are
        // not in it.
        QVERIFY(plugTester());
        QCOMPARE(kvlctl({QStringLiteral("backup"), folder}).code, 0);
        m_sims->clear();
        put = [&](const QString &file, const QByteArray &bytes, const QString &kind) {
            return putIntoBackup(folder, file, kind, bytes,
                                 kind == QLatin1String("product") ? ++slot : 0);
        };
    } else {
        QVERIFY(QDir().mkpath(folder));
        put = [&](const QString &file, const QByteArray &bytes, const QString &) {
            return writeBytes(folder + QLatin1Char('/') + file, bytes);
        };
    }
    // Gives each command something to write in all the cases. Without it a run could leave the
    // tester alone simply because nothing was to be done.
    QVERIFY(put(QStringLiteral("rye.txt"), rye, QStringLiteral("product")));
    const QString reports = work(QStringLiteral("reports.log"));
    QVERIFY(plugTester(simArguments + QStringList{QStringLiteral("--log-reports"), reports}));

    if (cause == QLatin1String("unreadable folder")) {
        // From here on the folder cannot be listed, so everything that is put into it has to be
        // there before.
        if (!TestAccess::setUnreadable(folder, true))
            QSKIP("this system has no mode that makes a folder unreadable to its owner");
    } else if (cause == QLatin1String("unreadable file")) {
        if (!TestAccess::setUnreadable(folder + QStringLiteral("/rye.txt"), true))
            QSKIP("this system has no mode that makes a file unreadable to its owner");
    } else if (cause == QLatin1String("LF line ends")) {
        // Replaces the rye file from above. In a backup the hash is made to fit again, so the line
        // ends are what is refused and not the hash.
        QVERIFY(
            put(QStringLiteral("rye.txt"), "P\n55\nRye Grain\n9.5\n", QStringLiteral("product")));
    } else if (cause == QLatin1String("two files of one product")) {
        // The same name line with other contents: there is no telling which of the two should be
        // on the tester.
        QVERIFY(put(QStringLiteral("wheat-a.txt"), "P\r\n1\r\nWheat 14\r\n1\r\n",
                    QStringLiteral("product")));
        QVERIFY(put(QStringLiteral("wheat-b.txt"), "P\r\n2\r\nWheat 14\r\n2\r\n",
                    QStringLiteral("product")));
    } else if (cause == QLatin1String("two language files")) {
        QVERIFY(put(QStringLiteral("german.txt"), kGermanLanguage, QStringLiteral("language")));
        QVERIFY(put(QStringLiteral("french.txt"), "L\r\nFrancais FR\r\nHumidite\r\n",
                    QStringLiteral("language")));
    } else if (cause == QLatin1String("name line empty on the tester")) {
        // A tab and bytes of 0x80 and above: the tester keeps none of them.
        QVERIFY(put(QStringLiteral("blank.txt"), "P\r\n7\r\n\t\xe9\xfc\r\n1\r\n",
                    QStringLiteral("product")));
    } else if (cause == QLatin1String("larger than the tester gives back")) {
        // 4093 bytes: one write report takes it, one reply does not bring it back.
        QByteArray big = "P\r\n1\r\nBig\r\n";
        // "P", "1" and "Big" with their line ends are 11 bytes and the last CR LF is 2 more, which
        // leaves 4080 digits: 11 + 4080 + 2 = 4093, one more than the 4092 a reply can bring back.
        big += QByteArray(4093 - big.size() - 2, '1') + "\r\n";
        QCOMPARE(big.size(), 4093);
        QVERIFY(put(QStringLiteral("big.txt"), big, QStringLiteral("product")));
    }

    QStringList arguments;
    // The options are the ones that delete products. If the check came after the deleting, the log
    // would hold a delete.
    if (command == QLatin1String("sync"))
        arguments = {QStringLiteral("sync"), folder, QStringLiteral("--prune"),
                     QStringLiteral("--yes")};
    else if (restore)
        arguments = {QStringLiteral("restore"), folder, QStringLiteral("--replace-products"),
                     QStringLiteral("--yes")};
    else
        arguments = {QStringLiteral("watch"), QStringLiteral("--once"), QStringLiteral("--sync"),
                     folder};
    const Run run = kvlctlAsUser(arguments);
    // The folder gets its rights back before anything is compared, so that the temporary folder
    // can be removed even when a check below fails.
    TestAccess::setUnreadable(folder, false);
    // watch's reference that cannot be read at all is a wrong setting, found at the start.
    const bool setting =
        !restore && command != QLatin1String("sync") && cause == QLatin1String("unreadable folder");
    QCOMPARE(run.code, setting ? 2 : 1);
    QVERIFY2((run.out + run.err).contains(message.toUtf8()), run.out + run.err);
    // Looks at the log and not at the contents: a delete and a new write of the same product could
    // leave the tester looking untouched.
    QCOMPARE(changesIn(fileBytes(reports)), 0);
}

// The sources are "own", a backup of the same tester; "other", one of KV-CLONE; "edited", the same
// with a manifest that claims this tester; and "plain", the files with no manifest. Only "own"
// together with --engineering may send them.
void TestKvlctl::identityFilesStayWithTheirTester_data()
{
    QTest::addColumn<QString>("source"); // where the key and normalization files come from
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("message");
    const QStringList sync{"sync", "DIR", "--yes"};
    const QStringList restore{"restore", "DIR", "--yes", "--any-tester"};
    QTest::newRow("plain folder, sync --engineering")
        << "plain" << sync + QStringList{"--engineering"} << false
        << "Key.txt is not sent: a KVL's own files go only from a backup of that KVL.";
    QTest::newRow("plain folder, watch --sync --engineering")
        << "plain" << QStringList{"watch", "--once", "--sync", "DIR", "--engineering"} << false
        << "watch never sends a KVL's own files";
    QTest::newRow("another tester's backup, restore --engineering")
        << "other" << restore + QStringList{"--engineering"} << false
        << "it belongs to the KVL KV-CLONE only";
    QTest::newRow("another tester's backup, sync --engineering")
        << "other" << sync + QStringList{"--engineering"} << false
        << "it belongs to the KVL KV-CLONE only";
    // Here the manifest names the right tester. The key file carries a serial number of its own,
    // and it is this one that gives the edit away.
    QTest::newRow("edited manifest serial, restore --engineering")
        << "edited" << restore + QStringList{"--engineering"} << false
        << "the backup's key file names the KVL KV-CLONE, not KV-204871";
    QTest::newRow("own backup, restore without --engineering")
        << "own" << restore << false << "needs --engineering";
    QTest::newRow("own backup, sync without --engineering")
        << "own" << sync << false << "needs --engineering";
    QTest::newRow("own backup, restore --engineering")
        << "own" << restore + QStringList{"--engineering"} << true << "";
    QTest::newRow("own backup, sync --engineering")
        << "own" << sync + QStringList{"--engineering"} << true << "";
}

void TestKvlctl::identityFilesStayWithTheirTester()
{
    QFETCH(QString, source);
    QFETCH(QStringList, arguments);
    QFETCH(bool, sent);
    QFETCH(QString, message);
    const QString dir = work(QStringLiteral("source"));
    // The files come from a backup with --engineering, of this tester or of KV-CLONE.
    QVERIFY(plugTester(source == QLatin1String("own")
                           ? QStringList{}
                           : QStringList{QStringLiteral("--serial"), QStringLiteral("KV-CLONE")}));
    QCOMPARE(kvlctl({QStringLiteral("backup"), dir, QStringLiteral("--engineering")}).code, 0);
    // The tester the files came from goes before the target is plugged, so kvlctl finds just one
    // on the bus.
    m_sims->clear();
    QVERIFY(plugTester());
    // A normalization file of other contents shows whether it was sent.
    QByteArray normalization = fileBytes(dir + QStringLiteral("/Normalization.txt"));
    // One line more than the tester's own file. The changed file is found on the tester afterwards
    // only if it was really sent.
    normalization += "1\r\n";
    // Brings the hash in line with the changed file, so that a refusal is about whose file it is.
    QVERIFY(putIntoBackup(dir, QStringLiteral("Normalization.txt"), QStringLiteral("normalization"),
                          normalization));
    if (source == QLatin1String("plain")) {
        // Without its manifest the folder is no backup any more but a plain folder of files, and
        // nothing says which tester they are from.
        QVERIFY(QFile::remove(dir + QStringLiteral("/manifest.json")));
    } else if (source == QLatin1String("edited")) {
        QByteArray manifest = fileBytes(dir + QStringLiteral("/manifest.json"));
        // Changes only the manifest, and the key file in the folder still names KV-CLONE.
        manifest.replace("KV-CLONE", "KV-204871");
        QVERIFY(writeBytes(dir + QStringLiteral("/manifest.json"), manifest));
    }
    const QList<QByteArray> before = testerFiles(QStringLiteral("before"));

    arguments.replace(arguments.indexOf(QStringLiteral("DIR")), dir);
    const Run run = kvlctl(arguments);
    // The code is 0 in each of the rows: files held back are reported, and the rest of the command
    // is carried out.
    QCOMPARE(run.code, 0);
    QVERIFY2((run.out + run.err).contains(message.toUtf8()), run.out + run.err);
    const QList<QByteArray> after = testerFiles(QStringLiteral("after"));
    QCOMPARE(after.contains(normalization), sent);
    // The tester keeps its own serial number whatever happened.
    QVERIFY2(kvlctl({QStringLiteral("info")}).out.contains("KV-204871"), "serial changed");
    // The other files of the folder equal those on the tester, so without these two nothing is
    // left to write.
    if (!sent)
        QCOMPARE(after, before); // nothing at all was written
}

// The name and the contents of a file stand in one string, with "=" between them.
void TestKvlctl::diffIsCleanAfterSync_data()
{
    QTest::addColumn<QStringList>("files"); // name=contents
    QTest::addColumn<bool>("backup");       // a backup of this tester with the files put in
    QTest::newRow("products only")
        << QStringList{"oats.txt=P\r\n3\r\nOats 3\r\n", "wheat.txt=P\r\n1\r\nWheat 14\r\n2\r\n"}
        << false;
    QTest::newRow("a language file and a normalization file")
        << QStringList{"de.txt=L\r\nDeutsch DE\r\nFeuchte\r\n", "n.txt=N\r\n1\r\n",
                       "oats.txt=P\r\n3\r\nOats 3\r\n"}
        << false;
    QTest::newRow("a language file only")
        << QStringList{"de.txt=L\r\nDeutsch DE\r\nX\r\n"} << false;
    QTest::newRow("own backup, one product changed")
        << QStringList{"Wheat-14-slot1.txt=P\r\n1\r\nWheat 14\r\n3\r\n"} << true;
}

// After `sync DIR --prune` succeeds, diff DIR finds nothing; after a sync without
// prune the only differences it counts are products only on the KVL.
void TestKvlctl::diffIsCleanAfterSync()
{
    QFETCH(QStringList, files);
    QFETCH(bool, backup);
    QVERIFY(plugTester());
    // Both rounds use the same tester, the one without --prune first. The second then finds the
    // products that the first had to leave and has to delete them.
    for (const bool prune : {false, true}) {
        const QString dir = work(prune ? QStringLiteral("pruned") : QStringLiteral("kept"));
        if (backup)
            QCOMPARE(kvlctl({QStringLiteral("backup"), dir}).code, 0);
        else
            QVERIFY(QDir().mkpath(dir));
        for (const QString &file : files) {
            // Only the first "=" separates: the name is what comes before it, and the contents are
            // all that follows, any further "=" included.
            const QString name = file.section(QLatin1Char('='), 0, 0);
            const QByteArray bytes = file.section(QLatin1Char('='), 1).toLatin1();
            // In a backup the file replaces one already listed, and the manifest is brought into
            // line with it. A plain folder needs only the file.
            QVERIFY(backup ? putIntoBackup(dir, name, QStringLiteral("product"), bytes)
                           : writeBytes(dir + QLatin1Char('/') + name, bytes));
        }
        QStringList sync{QStringLiteral("sync"), dir, QStringLiteral("--yes")};
        if (prune)
            sync << QStringLiteral("--prune");
        Run run = kvlctl(sync);
        QVERIFY2(run.code == 0, run.err);
        run = kvlctl({QStringLiteral("diff"), dir, QStringLiteral("--json")});
        QStringList counted;
        for (const QJsonValue &file : jsonOf(run).value(QStringLiteral("files")).toArray()) {
            // Files that diff lists but does not count, such as a normalization file that the
            // folder does not have, say nothing about the sync and are left out.
            if (file[QStringLiteral("counted")].toBool())
                counted << file[QStringLiteral("status")].toString() + QLatin1Char(' ') +
                               file[QStringLiteral("kind")].toString();
        }
        // These are to be expected without --prune: sync leaves alone the products that the folder
        // does not name.
        if (!prune)
            counted.removeAll(QStringLiteral("only-on-kvl product"));
        QVERIFY2(counted.isEmpty(), qPrintable(counted.join(QStringLiteral(", "))));
        if (prune)
            QCOMPARE(run.code, 0);
        // A file diff cannot compare leaves the folder's answer open: never "in line".
        if (prune && !backup) {
            QVERIFY(writeBytes(dir + QStringLiteral("/notes.txt"), "not a tester file\n"));
            run = kvlctl({QStringLiteral("diff"), dir});
            QCOMPARE(run.code, 5);
            QVERIFY2(run.err.contains("notes.txt is skipped"), run.err);
        }
    }
}

// Each row syncs with --prune, where a file that was overlooked would cost its product. The code
// is 0 when all the names could be used or were left out on purpose, and 1 when one could not.
void TestKvlctl::everyNameInAFolderIsReadOrRefused_data()
{
    // Folder entries: a name ending in "/" is a folder; "<wheat>" stands for the
    // tester's own Wheat 14, as a Windows user saves it back.
    QTest::addColumn<QVariantMap>("folder");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    const QByteArray oats = "P\r\n3\r\nOats 3\r\n";
    QTest::newRow("letter case of .txt")
        << QVariantMap{{"WHEAT.TXT", "<wheat>"}, {"Oats.Txt", oats}} << 0 << QString();
    QTest::newRow("a name not *.txt")
        << QVariantMap{{"WHEAT.TXT", "<wheat>"}, {"notes.md", "Bring the rye in.\n"}} << 1
        << "notes.md cannot be used: not named *.txt";
    QTest::newRow("a folder") << QVariantMap{{"WHEAT.TXT", "<wheat>"}, {"old/", {}}} << 1
                              << "old cannot be used: a folder";
    // The rules of .kvlignore in one row: "*.MD" covers notes.md and "old" the folder Old, so the
    // case of letters does not count. Blanks around "readme.txt" are dropped and "#" begins a
    // remark. .DS_Store needs no entry, since hidden names are left out anyway.
    QTest::newRow("hidden and ignored names left out")
        << QVariantMap{{"WHEAT.TXT", "<wheat>"},
                       {"Oats.Txt", oats},
                       {"notes.md", "Bring the rye in.\n"},
                       {"Old/", {}},
                       {"Readme.TXT", "no tester file\n"},
                       {".DS_Store", "x"},
                       {".kvlignore", "# kept beside the products\n*.MD\nold\n  readme.txt \n"}}
        << 0 << QString();
    // An ignore file that exists but cannot be read stops the sync. Going on without it could send
    // or refuse files the owner had left out.
    QTest::newRow("an ignore file that cannot be read")
        << QVariantMap{{"WHEAT.TXT", "<wheat>"}, {".kvlignore/", {}}} << 1
        << ".kvlignore cannot be read: Is a directory";
}

// A file of the folder that is left out unread would not stop a prune from
// deleting its product: each one is read, refused by name, or marked by the
// folder's owner as not the tester's.
void TestKvlctl::everyNameInAFolderIsReadOrRefused()
{
    QFETCH(QVariantMap, folder);
    QFETCH(int, code);
    QFETCH(QString, said);
    QVERIFY(plugTester());
    // The exact bytes of the tester's own product, so that a file holding them counts as the same
    // and is not sent again.
    const Run wheat = kvlctl({QStringLiteral("read"), QStringLiteral("product"),
                              QStringLiteral("--slot"), QStringLiteral("1")});
    QCOMPARE(wheat.code, 0);
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    for (auto it = folder.cbegin(); it != folder.cend(); ++it) {
        const QString path = reference + QLatin1Char('/') + it.key();
        const QByteArray bytes = it.value().toByteArray();
        // A key ending in "/" becomes a folder and its value is not used.
        QVERIFY(it.key().endsWith(QLatin1Char('/'))
                    ? QDir().mkpath(path)
                    : writeBytes(path, bytes == "<wheat>" ? wheat.out : bytes));
    }
    const Run sync = kvlctl(
        {QStringLiteral("sync"), reference, QStringLiteral("--prune"), QStringLiteral("--yes")});
    QVERIFY2(sync.code == code, sync.err);
    QVERIFY2(sync.err.contains(said.toUtf8()), sync.err);
    const Run listing = kvlctl({QStringLiteral("slots")});
    QVERIFY2(listing.out.contains("Wheat 14"), listing.out);
    // A refused folder changes nothing; one that is used is the tester's products.
    QCOMPARE(listing.out.contains("Soybeans"), code != 0);
    // Oats must have been sent if the sync ran and the folder has the file, even though its name
    // is written "Oats.Txt".
    QCOMPARE(listing.out.contains("Oats 3"),
             code == 0 && folder.contains(QStringLiteral("Oats.Txt")));
    if (code == 0)
        QCOMPARE(kvlctl({QStringLiteral("diff"), reference}).code, 0);
}

// A backup holds the files its manifest lists: one added by hand is refused
// rather than left out of a restore that replaces the products.
void TestKvlctl::aFileAddedToABackupIsRefused()
{
    QVERIFY(plugTester());
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup}).code, 0);
    // Written straight into the folder, past the manifest. The capital letters in the ending must
    // not hide it from the check.
    QVERIFY(writeBytes(backup + QStringLiteral("/Oats.TXT"), "P\r\n3\r\nOats 3\r\n"));
    const QStringList restore{QStringLiteral("restore"), backup, QStringLiteral("--yes"),
                              QStringLiteral("--replace-products")};
    // The three commands that read a backup must agree, the two that change nothing included. The
    // restore is safe to start with, as it stops before it deletes.
    for (const QStringList &command :
         {restore, QStringList{QStringLiteral("diff"), backup},
          QStringList{QStringLiteral("sync"), backup, QStringLiteral("--prune"),
                      QStringLiteral("--dry-run")}}) {
        const Run run = kvlctl(command);
        QVERIFY2(run.code == 1, run.err);
        QVERIFY2(run.err.contains("backup/Oats.TXT is not in the backup's manifest.json"), run.err);
    }
    // Naming the file in .kvlignore is the way to keep it in the folder. The entry matches
    // "Oats.TXT" in spite of the case, and .kvlignore itself is not taken for an added file.
    QVERIFY(writeBytes(backup + QStringLiteral("/.kvlignore"), "oats.txt\n"));
    const Run run = kvlctl(restore);
    QVERIFY2(run.code == 0, run.err);
    // Left out means not sent: the restore puts back the products of the manifest and nothing
    // more.
    QVERIFY(!kvlctl({QStringLiteral("slots")}).out.contains("Oats 3"));
}

void TestKvlctl::unansweredDeleteIsToldByTheSlot_data()
{
    QTest::addColumn<QString>("holdBack");
    QTest::addColumn<QStringList>("command");
    // Request 33 is the delete; the reply wait is 3 s.
    QTest::newRow("delete answered late")
        << "33:4000" << QStringList{"delete", "--slot", "5", "--yes"};
    // Without a time the answer does not come at all. The word "reference" is exchanged for the
    // path of the folder in the test.
    QTest::newRow("prune unanswered")
        << "33" << QStringList{"sync", "reference", "--prune", "--yes"};
}

// The tester deletes a product but its answer comes after the reply wait, or
// never: what the slot holds afterwards tells that it was done.
void TestKvlctl::unansweredDeleteIsToldByTheSlot()
{
    QFETCH(QString, holdBack);
    QFETCH(QStringList, command);
    QVERIFY(plugTester({QStringLiteral("--hold-back-reply"), holdBack}));
    // The reference: the tester's products but Soybeans, in slot 5.
    const QString reference = work(QStringLiteral("reference"));
    // The backup can be made on the same tester, because it is only the delete whose answer is
    // held back.
    QCOMPARE(kvlctl({QStringLiteral("backup"), reference}).code, 0);
    const QStringList soybeans = QDir(reference).entryList({QStringLiteral("*-slot5.txt")});
    QCOMPARE(soybeans.size(), 1);
    QVERIFY(QFile::remove(reference + QLatin1Char('/') + soybeans.constFirst()));
    // Without the manifest this is a plain folder, in which a missing file is allowed and means
    // that --prune deletes the product.
    QVERIFY(QFile::remove(reference + QStringLiteral("/manifest.json")));
    command.replaceInStrings(QRegularExpression(QStringLiteral("^reference$")), reference);
    const Run run = kvlctl(command);
    // The command must succeed even though no answer came in time: it looks at the slot and finds
    // it empty.
    QVERIFY2(run.code == 0, run.err);
    const Run listing = kvlctl({QStringLiteral("slots")});
    QVERIFY2(listing.out.contains("  5  Available\n"), listing.out);
    QVERIFY2(listing.out.contains("  1  Wheat 14"), listing.out);
}

// A tester pulled out at each report of a sync, the final read-back included:
// no step it did not take is said to be done, and every stop after a write
// says that the same command completes it.
void TestKvlctl::cutSyncSaysWhatWasDone()
{
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/oats.txt"), "P\r\n3\r\nOats 3\r\n"));
    const QStringList sync{QStringLiteral("sync"), reference, QStringLiteral("--yes")};
    // A whole run first: which report is the write, and how many there are.
    const QString reports = work(QStringLiteral("reports.log"));
    QVERIFY(plugTester({QStringLiteral("--log-reports"), reports}));
    QCOMPARE(kvlctl(sync).code, 0);
    const QList<QByteArray> log = fileBytes(reports).trimmed().split('\n');
    // The place of the first write, counted from 1. If it is the third line, the distance from the
    // start is 2 and the result 3. With no write in the log the number would be larger than the
    // log, which the check below catches.
    const qsizetype write =
        std::find_if(log.cbegin(), log.cend(),
                     [](const QByteArray &line) { return !line.startsWith("01"); }) -
        log.cbegin() + 1;
    // There must be reports after the write as well, those of the final read-back, or the loop
    // would not reach that part.
    QVERIFY(write < log.size());
    m_sims->clear();

    // Begins one report before the write and goes on to the last report but one, so the tester is
    // lost before, at and after the only step.
    for (qsizetype cut = write - 1; cut < log.size(); ++cut) {
        QVERIFY(plugTester({QStringLiteral("--unplug-after"), QString::number(cut)}));
        const Run run = kvlctl(sync);
        // Cleared at once, before the checks: the next round needs a new tester that does not hold
        // the oats yet.
        m_sims->clear();
        QVERIFY2(run.code == 1, qPrintable(QStringLiteral("cut after %1").arg(cut)));
        // The one step is a write, which no reply confirms once the tester has gone.
        QVERIFY2(!run.err.contains("\n  done: "), run.err);
        QVERIFY2(run.err.contains("send oats.txt") &&
                     run.err.contains("Running the same command again completes the sync."),
                 run.err);
    }
}

// No tester is no failure for a list of testers: an empty one, exit 0.
void TestKvlctl::devicesWithNoTesterIsAnEmptyList()
{
    // The empty folder is what makes this a bus without testers. A folder that does not exist is
    // an error.
    QVERIFY(QDir().mkpath(bus()));
    Run run = kvlctl({QStringLiteral("devices")});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());
    run = kvlctl({QStringLiteral("devices"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    QCOMPARE(jsonOf(run).value(QStringLiteral("devices")).toArray().size(), 0);
    // With a tester, each entry says its state in a word.
    QVERIFY(plugTester());
    run = kvlctl({QStringLiteral("devices"), QStringLiteral("--json")});
    const QJsonObject device =
        jsonOf(run).value(QStringLiteral("devices")).toArray().at(0).toObject();
    QCOMPARE(device.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(device.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("KV-204871"));
}

// "-" is standard input for send, and standard output for report in the format --format names.
void TestKvlctl::dashIsStandardInputAndOutput()
{
    QVERIFY(plugTester());
    QVERIFY(writeBytes(work(QStringLiteral("rye.txt")), kRyeLoneLf));
    QProcess send;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus());
    send.setProcessEnvironment(environment);
    // Standard input comes from a file, which the helper kvlctl() has no way to give, so the
    // process is set up here.
    send.setStandardInputFile(work(QStringLiteral("rye.txt")));
    send.start(QStringLiteral(KVLCTL_PATH),
               {QStringLiteral("send"), QStringLiteral("-"), QStringLiteral("--yes")});
    QVERIFY(send.waitForFinished(30000));
    QVERIFY2(send.exitCode() == 0, send.readAllStandardError());
    QVERIFY(send.readAllStandardOutput().contains("Sent the product file standard input"));
    // The file has lone LF breaks, and the tester holds it with CR LF: what comes from standard
    // input is prepared just as a named file is.
    QVERIFY(testerFiles(QStringLiteral("after-send")).contains(kRyeAsSent));
    // What File > Open refuses is refused from standard input too, and nothing is sent.
    send.setStandardInputFile(QProcess::nullDevice());
    send.start(QStringLiteral(KVLCTL_PATH),
               {QStringLiteral("send"), QStringLiteral("-"), QStringLiteral("--yes")});
    QVERIFY(send.waitForFinished(30000));
    QCOMPARE(send.exitCode(), 1);
    QVERIFY2(send.readAllStandardError().startsWith("kvlctl: standard input: "), "no reason");

    const QString history = work(QStringLiteral("history"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), QStringLiteral("--history"), history}).code, 0);
    const QStringList report{QStringLiteral("report"), QStringLiteral("--history"), history};
    const Run text = kvlctl(report);
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.contains("KV-204871"), text.out);
    QCOMPARE(kvlctl(report + QStringList{QStringLiteral("-o"), QStringLiteral("-")}).out, text.out);
    const Run csv = kvlctl(report + QStringList{QStringLiteral("-o"), QStringLiteral("-"),
                                                QStringLiteral("--format"), QStringLiteral("csv")});
    QCOMPARE(csv.code, 0);
    QVERIFY2(csv.out.startsWith("serial,model,") && csv.out.contains("\nKV-204871,"), csv.out);
    const Run json =
        kvlctl(report + QStringList{QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(json.code == 0 && jsonOf(json).contains(QStringLiteral("testers")) &&
                 jsonOf(json).value(QStringLiteral("formatVersion")).toInt() == 1,
             json.out);
    const Run html =
        kvlctl(report + QStringList{QStringLiteral("-o"), QStringLiteral("-"),
                                    QStringLiteral("--format"), QStringLiteral("html")});
    QVERIFY2(html.out.startsWith("<!DOCTYPE html>") && html.out.contains("KV-204871"), html.out);
    // --format wins over a file's extension.
    const QString file = work(QStringLiteral("fleet.txt"));
    QCOMPARE(kvlctl(report + QStringList{QStringLiteral("-o"), file, QStringLiteral("--format"),
                                         QStringLiteral("csv")})
                 .code,
             0);
    QCOMPARE(fileBytes(file), csv.out);
    // The same file without --format: kvlctl does not guess a format but calls it a wrong command
    // line.
    QCOMPARE(kvlctl(report + QStringList{QStringLiteral("-o"), file}).code, 2);

    // Where a folder is wanted, "-" is neither read nor made as a folder of that name.
    const QString cwd = work(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(cwd));
    const QList<QStringList> folders{{"backup", "-"},
                                     {"diff", "-"},
                                     {"sync", "-", "--dry-run"},
                                     {"restore", "-", "--yes"},
                                     {"history", "-"},
                                     {"backup", "--history", "-"},
                                     {"report", "--history", history, "--reference", "-"},
                                     {"watch", "--backup-to", "-", "--once"},
                                     {"watch", "--sync", "-", "--once"}};
    for (const QStringList &arguments : folders) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(cwd);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(KVLCTL_PATH), arguments);
        QVERIFY(process.waitForFinished(30000));
        const QByteArray err = process.readAllStandardError();
        // The message says how to name such a folder after all: "./-" is taken as a path.
        QVERIFY2(process.exitCode() == 2 && err.contains("write ./- for a folder named -"),
                 qPrintable(arguments.join(' ') + QStringLiteral(": ") + QString::fromUtf8(err)));
        // Checked after each command, so the one that made the folder is named in the failure.
        QVERIFY2(!QFileInfo::exists(cwd + QStringLiteral("/-")), qPrintable(arguments.join(' ')));
    }
}

// BACKUP stands for a name that does not exist yet, and it serves as a folder for backup and as a
// file for read.
void TestKvlctl::quietPrintsOnlyWhatWasAskedFor_data()
{
    // REF stands for a folder with one product the tester lacks, RYE for a product file.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("shown"); // what standard output holds; empty: nothing
    QTest::addColumn<QByteArray>("notShown");
    QTest::newRow("sync") << QStringList{"sync", "REF", "--yes"} << 0 << QByteArray()
                          << QByteArray();
    QTest::newRow("sync --prune") << QStringList{"sync", "REF", "--yes", "--prune"} << 0
                                  << QByteArray() << QByteArray();
    QTest::newRow("send") << QStringList{"send", "RYE", "--yes"} << 0 << QByteArray()
                          << QByteArray();
    QTest::newRow("delete") << QStringList{"delete", "--slot", "1", "--yes"} << 0 << QByteArray()
                            << QByteArray();
    QTest::newRow("backup") << QStringList{"backup", "BACKUP"} << 0 << QByteArray() << QByteArray();
    QTest::newRow("read into a file")
        << QStringList{"read", "language", "-o", "BACKUP"} << 0 << QByteArray() << QByteArray();
    // What was asked for stays.
    QTest::newRow("read") << QStringList{"read", "language"} << 0 << QByteArray("L\r\n")
                          << QByteArray();
    QTest::newRow("info") << QStringList{"info"} << 0 << QByteArray("Serial number: KV-204871")
                          << QByteArray();
    // A dry run is asked for its plan, so the plan stays, while the account of the tester that
    // would come with it goes.
    QTest::newRow("a dry run's plan") << QStringList{"sync", "REF", "--dry-run"} << 0
                                      << QByteArray("send rye.txt") << QByteArray("Serial number");
    // Lines that say "same" are left out, but the code is still 5.
    QTest::newRow("diff: only what differs")
        << QStringList{"diff", "REF"} << 5 << QByteArray("only in DIR") << QByteArray("same");
}

// --quiet leaves what a command was asked for and its errors: no plan, no
// account of what was done, no table of the tester afterwards.
void TestKvlctl::quietPrintsOnlyWhatWasAskedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, notShown);
    QVERIFY(plugTester());
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/rye.txt"), kRyeAsSent));
    QVERIFY(writeBytes(work(QStringLiteral("rye.txt")), kRyeAsSent));
    // The same language file as the tester's, so that diff has a "same" line to leave out.
    const Run language = kvlctl({QStringLiteral("read"), QStringLiteral("language")});
    // This also means that sync has just the rye to send, since the language file is already on
    // the tester.
    QVERIFY(writeBytes(reference + QStringLiteral("/language.txt"), language.out));
    arguments.replaceInStrings(QStringLiteral("REF"), reference);
    arguments.replaceInStrings(QStringLiteral("RYE"), work(QStringLiteral("rye.txt")));
    arguments.replaceInStrings(QStringLiteral("BACKUP"), work(QStringLiteral("made")));
    for (const QString &quiet : {QStringLiteral("-q"), QStringLiteral("--quiet")}) {
        const Run run = kvlctl(arguments + QStringList{quiet});
        QCOMPARE(run.code, code);
        if (shown.isEmpty())
            QVERIFY2(run.out.isEmpty(), run.out);
        else
            QVERIFY2(run.out.contains(shown), run.out);
        if (!notShown.isEmpty())
            QVERIFY2(!run.out.contains(notShown), run.out);
        // None of these runs fails, so with --quiet nothing may be said on standard error either.
        QVERIFY2(run.err.isEmpty(), run.err);
        // Once more, so that the second spelling finds the same starting point.
        m_sims->clear();
        // Both ways of removing are tried because "made" is a folder after a backup and a file
        // after a read. The one that does not fit does nothing.
        QDir(work(QStringLiteral("made"))).removeRecursively();
        QFile::remove(work(QStringLiteral("made")));
        QVERIFY(plugTester());
    }
}

// The rows show what wins over what: --color decides before NO_COLOR, and with neither of them it
// depends on the terminal, where "dumb" counts as one without colours.
void TestKvlctl::colourOnlyWhereWanted_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("noColor"); // NO_COLOR; empty: unset
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("terminal") << true << QStringList{} << ""
                              << "xterm" << true;
    QTest::newRow("terminal, NO_COLOR") << true << QStringList{} << "1"
                                        << "xterm" << false;
    QTest::newRow("terminal, dumb") << true << QStringList{} << ""
                                    << "dumb" << false;
    QTest::newRow("terminal, never") << true << QStringList{"--color=never"} << ""
                                     << "xterm" << false;
    QTest::newRow("terminal, NO_COLOR, always") << true << QStringList{"--color", "always"} << "1"
                                                << "xterm" << true;
    QTest::newRow("pipe") << false << QStringList{} << ""
                          << "xterm" << false;
    QTest::newRow("pipe, auto") << false << QStringList{"--color=auto"} << ""
                                << "xterm" << false;
    QTest::newRow("pipe, always") << false << QStringList{"--color=always"} << ""
                                  << "xterm" << true;
}

// diff's lines, a plan's steps and a failure are coloured on a terminal only,
// as NO_COLOR and --color say.
void TestKvlctl::colourOnlyWhereWanted()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, options);
    QFETCH(QString, noColor);
    QFETCH(QString, term);
    QFETCH(bool, coloured);
    QVERIFY(plugTester());
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/rye.txt"), kRyeAsSent));
    const QMap<QString, QString> environment{{QStringLiteral("NO_COLOR"), noColor},
                                             {QStringLiteral("TERM"), term}};
    // Brings both ways to the same form. A terminal mixes the two outputs by itself, so for the
    // pipe the errors are added to `out`, and the checks below can look in one place.
    const auto shown = [&](const QStringList &arguments) {
        if (terminal)
            return kvlctlOnTerminal(arguments + options, environment);
        Run run = kvlctl(arguments + options);
        run.out += run.err;
        return run;
    };
    const Run diff = shown({QStringLiteral("diff"), reference});
    QCOMPARE(diff.code, 5);
    QVERIFY2(diff.out.contains("only in DIR"), diff.out);
    // ESC[31m is red. It has to stand directly before the words, so an escape code somewhere else
    // in the output does not count.
    QCOMPARE(diff.out.contains("\x1b[31monly in DIR"), coloured);
    const Run plan = shown({QStringLiteral("sync"), reference, QStringLiteral("--dry-run")});
    QVERIFY2(plan.out.contains("send rye.txt"), plan.out);
    // ESC[32m is green, for something that is sent.
    QCOMPARE(plan.out.contains("\x1b[32msend rye.txt"), coloured);
    const Run failure = shown({QStringLiteral("read"), QStringLiteral("product"),
                               QStringLiteral("--slot"), QStringLiteral("4")});
    QCOMPARE(failure.code, 1);
    QVERIFY2(failure.out.contains("Slot 4 is empty."), failure.out);
    // A failure is red too. It goes to standard error, which is in `out` here as well.
    QCOMPARE(failure.out.contains("\x1b[31mSlot 4 is empty."), coloured);
    // Every colour ends in a reset; the progress on a terminal has escapes of its own.
    QCOMPARE(diff.out.contains("\x1b[0m") || plan.out.contains("\x1b[0m"), coloured);
    // JSON is never coloured.
    const Run json = shown({QStringLiteral("diff"), reference, QStringLiteral("--json")});
    // This has to hold in the rows with "always" too, since an escape code would make the JSON
    // unreadable for a program.
    QVERIFY2(!json.out.contains("\x1b[0m"), json.out);
}

// Text shows a product as people read it, never its escapes: diff, a plan and
// the question before it; JSON gives both.
void TestKvlctl::productNamesAreDecoded()
{
    QVERIFY(plugTester());
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    // The name line is Barley's with its escapes and the contents are different, so the plan has a
    // replacement to show and not a new product.
    QVERIFY(
        writeBytes(reference + QStringLiteral("/barley.txt"), "P\r\n21\r\n$A$G$E Barley\r\n7\r\n"));
    const Run diff = kvlctl({QStringLiteral("diff"), reference});
    QVERIFY2(diff.out.contains("\"ΔΩΣ Barley\"") && diff.out.contains("\"ШИЙ Corn\"") &&
                 !diff.out.contains("$A"),
             diff.out);
    const Run plan = kvlctl({QStringLiteral("sync"), reference, QStringLiteral("--dry-run"),
                             QStringLiteral("--prune")});
    // No "$" at all may be in the plan. Corn is in it because --prune deletes it, and its stored
    // name line is full of them.
    QVERIFY2(plan.out.contains("replace with barley.txt (product \"ΔΩΣ Barley\")") &&
                 plan.out.contains("(\"ШИЙ Corn\")") && !plan.out.contains("$"),
             plan.out);
    // Asked on a terminal, answered no.
    const Run asked =
        kvlctlOnTerminal({QStringLiteral("sync"), reference, QStringLiteral("--prune")});
    QVERIFY2(asked.out.contains("replaced: \"ΔΩΣ Barley\" (slot 2)") &&
                 asked.out.contains("\"ШИЙ Corn\" (slot 3)"),
             asked.out);
    // On a terminal the question's plan is coloured too: what is deleted red.
    QVERIFY2(asked.out.contains("\x1b[31mdeleted: \"Wheat 14\" (slot 1), \"ШИЙ Corn\""), asked.out);
    const QJsonArray files =
        jsonOf(kvlctl({QStringLiteral("diff"), reference, QStringLiteral("--json")}))
            .value(QStringLiteral("files"))
            .toArray();
    bool found = false;
    for (const QJsonValue &file : files) {
        // Looked up by the stored name line, which JSON keeps as it is, and then compared with the
        // readable name beside it.
        if (file[QStringLiteral("nameLine")].toString() == QStringLiteral("$A$G$E Barley")) {
            QCOMPARE(file[QStringLiteral("name")].toString(), QStringLiteral("ΔΩΣ Barley"));
            found = true;
        }
    }
    QVERIFY(found);
}

// A backup made before the names kept a product's letters and digits
// ("$A$G$E-slot2.txt", "Wheat-slot1.txt") restores as one made today does:
// the manifest names the files.
void TestKvlctl::restoreTakesOldAndNewFileNames()
{
    QVERIFY(plugTester());
    const QString backup = work(QStringLiteral("backup"));
    QCOMPARE(kvlctl({QStringLiteral("backup"), backup}).code, 0);
    // The list includes manifest.json, which is copied with the others and then written over with
    // the changed one.
    const QStringList names = QDir(backup).entryList(QDir::Files, QDir::Name);
    QVERIFY2(names.contains(QStringLiteral("ΔΩΣ-Barley-slot2.txt")) &&
                 names.contains(QStringLiteral("Wheat-14-slot1.txt")),
             qPrintable(names.join(QLatin1Char(' '))));
    const QString old = work(QStringLiteral("old"));
    QVERIFY(QDir().mkpath(old));
    // Old names for two of the files. All the other names are taken over as they are, through the
    // second argument of value().
    const QMap<QString, QString> renamed{
        {QStringLiteral("ΔΩΣ-Barley-slot2.txt"), QStringLiteral("$A$G$E-slot2.txt")},
        {QStringLiteral("Wheat-14-slot1.txt"), QStringLiteral("Wheat-slot1.txt")}};
    QByteArray manifest = fileBytes(backup + QStringLiteral("/manifest.json"));
    for (const QString &name : names) {
        const QString now = renamed.value(name, name);
        QVERIFY(QFile::copy(backup + QLatin1Char('/') + name, old + QLatin1Char('/') + now));
        // An array of one name in compact form is ["name"]. Taking off the first and the last
        // character leaves the name in its quotes, escaped as Qt writes it in JSON, so the
        // replacement fits the manifest exactly and cannot hit part of a longer name.
        if (name != now)
            manifest.replace(
                QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact).mid(1).chopped(1),
                QJsonDocument(QJsonArray{now}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    }
    QVERIFY(writeBytes(old + QStringLiteral("/manifest.json"), manifest));
    // The folder with the old names first, then the backup itself. After both the tester is
    // compared with the same backup, so the two must lead to the same result.
    for (const QString &folder : {old, backup}) {
        // Takes away the two products whose files were renamed, so that the restore has to find
        // and send just those.
        for (const QString &slot : {QStringLiteral("1"), QStringLiteral("2")})
            QCOMPARE(kvlctl({QStringLiteral("delete"), QStringLiteral("--slot"), slot,
                             QStringLiteral("--yes")})
                         .code,
                     0);
        const Run run = kvlctl({QStringLiteral("restore"), folder, QStringLiteral("--yes")});
        QVERIFY2(run.code == 0, run.err);
        QCOMPARE(kvlctl({QStringLiteral("diff"), backup}).code, 0);
    }
}

namespace {

// Every key of a JSON value, at any depth; a backup's manifest is the README's to describe.
void collectKeys(const QJsonValue &value, QSet<QString> &keys)
{
    // An array has no keys of its own, so only its items are looked through.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectKeys(item, keys);
        return;
    }
    // For a string, a number or a truth value this is an empty object, so the loop does nothing
    // and the recursion ends there.
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        keys.insert(it.key());
        // The word "manifest" itself is still collected and must be in the manual; only what is
        // inside it is passed over.
        if (it.key() != QLatin1String("manifest"))
            collectKeys(it.value(), keys);
    }
}

} // namespace

// The manual names every field that the commands' JSON holds, so that a field
// added without a word there fails here.
void TestKvlctl::everyJsonFieldIsInTheManual()
{
    QVERIFY(plugTester());
    const QString reference = work(QStringLiteral("reference"));
    QVERIFY(QDir().mkpath(reference));
    QVERIFY(writeBytes(reference + QStringLiteral("/rye.txt"), kRyeAsSent));
    // A file diff leaves out, in a folder of its own: sync refuses such a folder.
    const QString withNotes = work(QStringLiteral("with-notes"));
    QVERIFY(QDir().mkpath(withNotes));
    QVERIFY(writeBytes(withNotes + QStringLiteral("/rye.txt"), kRyeAsSent));
    QVERIFY(writeBytes(withNotes + QStringLiteral("/notes.txt"), "not a tester file\n"));
    QVERIFY(writeBytes(work(QStringLiteral("oats.txt")), "P\r\n3\r\nOats 3\r\n"));
    const QString backup = work(QStringLiteral("backup"));
    // The order matters, since all the runs use one tester. The backup is made before products are
    // sent and deleted, so that restore has something to do, and the history is kept before
    // history and report read it. Slot 9 is still empty when it is read, which gives the failure
    // that is wanted.
    const QList<QStringList> runs{
        {"devices"},
        {"info"},
        {"slots"},
        {"read", "language"},
        {"read", "product", "--slot", "1", "-o", work(QStringLiteral("wheat.txt"))},
        {"diff", withNotes},
        {"sync", reference, "--dry-run", "--prune"},
        {"backup", backup},
        {"send", work(QStringLiteral("oats.txt")), "--yes"},
        {"delete", "--slot", "1", "--yes"},
        {"restore", backup, "--yes", "--replace-products"},
        {"sync", reference, "--yes"},
        {"read", "product", "--slot", "9"}, // a failure, on standard error
        {"watch", "--once", "--backup-to", work(QStringLiteral("station")), "--sync", reference},
        {"backup", "--history", work(QStringLiteral("history"))},
        {"history", work(QStringLiteral("history"))},
        {"report", "--history", work(QStringLiteral("history")), "--reference", reference},
        {"report", "--history", work(QStringLiteral("history")), "-o",
         work(QStringLiteral("r.csv"))},
        {"doctor"}, // whatever it finds on this host, its fields are the same
    };
    QSet<QString> keys;
    for (const QStringList &arguments : runs) {
        const Run run = kvlctl(arguments + QStringList{QStringLiteral("--json")});
        // A failed run has its object on standard error and nothing on standard output, so the
        // fields of the failure are collected as well.
        const QByteArray json = run.out.isEmpty() ? run.err : run.out;
        // One object, or watch's one a line.
        const bool lines = arguments.first() == QLatin1String("watch");
        for (const QByteArray &text :
             lines ? json.trimmed().split('\n') : QList<QByteArray>{json}) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, json);
            collectKeys(document.object(), keys);
        }
    }
    // What each kind of run gives was there to check.
    for (const char *key :
         {"skippedFiles", "status", "step", "sent", "done", "lastSeen", "checks", "detail"})
        QVERIFY2(keys.contains(QLatin1String(key)), key);
    QFile manual(QStringLiteral(KVLCTL_MAN_TEXT));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    QStringList missing;
    // The field has to be in the manual with its quotes, so a common word such as "status" in
    // running text is not enough.
    for (const QString &key : std::as_const(keys)) {
        if (!text.contains(QLatin1Char('"') + key + QLatin1Char('"')))
            missing << key;
    }
    // A QSet has no fixed order, so the list is sorted to give the same message each time.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// The tests open the real window, so they need the application object with widgets that QTEST_MAIN
// sets up when Qt Widgets is in use. The include after it is needed because a class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_MAIN(TestKvlctl)
#include "tst_kvlctl.moc"
