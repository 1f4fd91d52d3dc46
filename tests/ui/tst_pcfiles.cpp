// Opening a PC file, saving the viewer, sending the viewer's file to the tester.
#include "tests/support/FormHarness.h"
#include "tests/support/TestAccess.h"

#include "files/AnsiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using Requests = QList<QList<int>>;
using Kind = UserPrompts::Kind;

// Goes with a file that is loaded all the same: its first line is not a lone kind letter, but the
// viewer still shows the text. The two messages below go with a file that is turned away.
const QString kInvalid = QStringLiteral("This is an invalid or corrupt file.");
// Shown when the last two bytes are not CR LF in that order, which includes an empty file and one
// of a single byte. The viewer keeps what it had.
const QString kNoTermination =
    QStringLiteral("No file termination found.  This is an invalid or corrupt file.");
// The limit lies between 65535 bytes, which load, and 65536 bytes, which are refused.
const QString kTooLarge = QStringLiteral("File Too Large, must be less than 64K");

// A path as the boxes show it: with the system's separators.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker stands in for a file that cannot be opened, so a missing file does not compare
    // equal to an expected empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Bytes go out untranslated, and the file is closed when the function returns, so the program
// under test can open it next. A failing check here marks the test as failed but returns only from
// this helper, not from the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A product file of exactly `size` bytes ending in CR LF.
QByteArray productOfSize(int size)
{
    // The head is 14 bytes and the closing CR LF is 2, so size must be at least 16. For 4000 the
    // filler is 4000 - 14 - 2 = 3984 bytes of x on a fourth line.
    QByteArray bytes("P\r\n1\r\nFill 1\r\n");
    bytes += QByteArray(size - bytes.size() - 2, 'x');
    bytes += "\r\n";
    return bytes;
}

// What each test starts from: an empty temporary folder, a started program and, if wanted, a fake
// tester. Members are destroyed in reverse order, so the folder, declared first, is removed only
// after the harness is gone.
struct Fixture
{
    QTemporaryDir dir;
    FormHarness h;
    // Null when the fixture was made without a tester, so only tests that asked for one may use
    // it.
    std::shared_ptr<FakeHidDevice> tester;
    TMainForm *f = nullptr;

    // The order matters: prepare changes the tester's model before it is plugged in and before the
    // program starts, so what the program learns at start-up already reflects the change.
    explicit Fixture(bool withTester = true, const QStringList &arguments = {},
                     const std::function<void(TesterModel &)> &prepare = {})
    {
        if (withTester) {
            tester = FakeHidDevice::tester(QStringLiteral("tester"));
            // An empty std::function throws when called, and the default argument is empty.
            if (prepare)
                prepare(*tester->model);
            h.backend.plug(tester, false);
        }
        f = h.start(arguments);
        // Boxes and reports from start-up are dropped, so tests can compare whole lists and count
        // only what they caused themselves.
        h.prompts.boxes.clear();
        if (tester)
            tester->written.clear();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Opens a PC file holding `bytes` through File > Open.
    void open(const QByteArray &bytes, const QString &name = QStringLiteral("in.txt"))
    {
        // The file must exist and the dialog's answer must be set before the action is triggered,
        // because the handler asks for the name straight away. Boxes are not cleared, so a warning
        // raised by opening stays in the list until the test clears it.
        writeFile(path(name), bytes);
        h.prompts.openFileName = path(name);
        view(f).Open->trigger();
    }

    void save(const QString &name)
    {
        // The name is taken inside the temporary folder. A target elsewhere, such as a device, has
        // to be put into saveFileName directly.
        h.prompts.saveFileName = path(name);
        view(f).Save1->trigger();
    }

    bool tickEnablesSend()
    {
        // Invoking the signal by name runs the connected handler at once, so the test need not
        // wait for the timer's interval.
        QMetaObject::invokeMethod(view(f).Timer1, "timeout");
        return view(f).SendFileButton->isEnabled();
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own Fixture, so no window, folder or tester state
// passes from one to the next.
class TestPcFiles : public QObject
{
    Q_OBJECT
private slots:
    void openChecks_data();
    void openChecks();
    void openUnchecksTheKindButtons();
    void openMissingCancelledOrUnopenable();
    void defaultSaveNames_data();
    void defaultSaveNames();
    void saveOverwriteAsksFirst();
    void saveFailuresKeepTheOldFile();
    void saveThatFailsHalfWayKeepsTheOldFile();
    void saveErrorsSayWhatTheSystemSaid();
    void saveToANamedPipeIsRefusedAtOnce();
    void saveKeepsOwnerAndPermissions();
    void saveKeepsASecondName();
    void saveAsAnUnprivilegedUser_data();
    void saveAsAnUnprivilegedUser();
    void sendRefusals_data();
    void sendRefusals();
    void sendWritesOneReport();
    void sendProductOrKeyListsAgain();
    void bannerAtEachReportAndBox_data();
    void bannerAtEachReportAndBox();
    void sendButtonFollowsTheKind_data();
    void sendButtonFollowsTheKind();
    void roundTripIsByteIdentical();
};

// Three outcomes are covered: loaded without a box, loaded with a warning because the kind is
// unknown, and refused with the viewer left alone. The loaded column separates the last two, since
// both show a warning.
void TestPcFiles::openChecks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::addColumn<bool>("loaded");
    QTest::newRow("65535 bytes") << productOfSize(65535) << "" << true;
    QTest::newRow("65536 bytes") << productOfSize(65536) << kTooLarge << false;
    QTest::newRow("ends in LF") << QByteArray("P\r\nx\n") << kNoTermination << false;
    QTest::newRow("ends in LF CR") << QByteArray("P\r\nx\n\r") << kNoTermination << false;
    QTest::newRow("CR LF and a blank") << QByteArray("P\r\nx\r\n ") << kNoTermination << false;
    QTest::newRow("empty") << QByteArray() << kNoTermination << false;
    QTest::newRow("one byte") << QByteArray("\n") << kNoTermination << false;
    QTest::newRow("just CR LF: one empty line, no kind") << QByteArray("\r\n") << kInvalid << true;
    QTest::newRow("lower-case p") << QByteArray("p\r\nx\r\n") << kInvalid << true;
    QTest::newRow("P and a blank") << QByteArray("P \r\nx\r\n") << kInvalid << true;
    QTest::newRow("a word") << QByteArray("Product\r\nx\r\n") << kInvalid << true;
    QTest::newRow("binary, no NUL") << QByteArray("\x89PNG\x1a\xff\xfe\r\n") << kInvalid << true;
    // The length 7 is given because the bytes contain a NUL. Without it the array would end at the
    // NUL and hold just P CR LF, which is properly terminated and would not test this case.
    QTest::newRow("NUL inside")
        << QByteArray("P\r\n\0x\r\n", 7)
        << "This file contains a NUL byte.  This is an invalid or corrupt file." << false;
    QTest::newRow("calibration") << QByteArray("C\r\n1\r\n") << "" << true;
    QTest::newRow("key") << QByteArray("K\r\nA\r\nB\r\n") << "" << true;
}

void TestPcFiles::openChecks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QFETCH(bool, loaded);
    Fixture x(false);
    // A line already in the viewer shows whether the old contents were replaced or kept.
    view(x.f).DataViewer->Add(QStringLiteral("before"));
    x.open(bytes);
    // The whole list is compared, so a second box would fail the test as much as a missing one.
    QCOMPARE(x.h.prompts.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
    if (!warning.isEmpty())
        QCOMPARE(x.h.prompts.boxes.first().kind, Kind::Warning);
    if (loaded) {
        // Converting the viewer's text back must give the file's bytes exactly, including those
        // above 127 in the binary row.
        QCOMPARE(textToAnsi(view(x.f).DataViewer->Text()), bytes);
        // Product is checked when the program starts. Loading a file unchecks it, even a file of
        // kind P, while a refused file leaves it checked, as the other branch verifies.
        QVERIFY(!view(x.f).ProductRadioButton->isChecked());
    } else {
        QCOMPARE(view(x.f).DataViewer->Lines(), QStringList{"before"});
        QVERIFY(view(x.f).ProductRadioButton->isChecked());
    }
    // The file is closed whatever happened: it can be replaced at once.
    QVERIFY(QFile::remove(x.path("in.txt")));
}

void TestPcFiles::openUnchecksTheKindButtons()
{
    {
        Fixture x(true);
        view(x.f).LanguageRadioButton->setChecked(true);
        // Checking the language button has just made the program read from the tester. Those
        // reports are dropped so that the emptiness check below speaks for the opening alone.
        x.tester->written.clear();
        // Lone CR and LF inside become line breaks of their own.
        x.open("P\rone\ntwo\r\n");
        // The lone CR, the lone LF and the closing CR LF each end one line, which gives three
        // lines and no empty fourth.
        QCOMPARE(view(x.f).DataViewer->Lines(), (QStringList{"P", "one", "two"}));
        for (QRadioButton *b : {view(x.f).ProductRadioButton, view(x.f).CalibrationRadioButton,
                                view(x.f).DiagnosticRadioButton, view(x.f).LanguageRadioButton,
                                view(x.f).NormalizationRadioButton})
            QVERIFY(!b->isChecked());
        QVERIFY(x.tester->written.isEmpty());
        QCOMPARE(x.h.prompts.openDialogs.last().filter, QStringLiteral("Text Files (*.txt)"));
        // Now any kind button reads its file when clicked.
        view(x.f).LanguageRadioButton->setChecked(true);
        // Language was checked before the file was opened. Had opening left it checked, setting it
        // again would change nothing and send no request. The three numbers are the first bytes of
        // the report: the code, the request and its argument.
        QCOMPARE(x.tester->requests(), (Requests{{1, 5, 0}}));
    } // the first window lets the tester go

    // In Engineering Mode the key button is unchecked too; the File Open button
    // does what File > Open does.
    Fixture em(true, {QStringLiteral(KVL_ENGINEERING_WORD)});
    view(em.f).KeyRadioButton->setChecked(true);
    writeFile(em.path("k.txt"), "K\r\nA\r\n");
    em.h.prompts.openFileName = em.path("k.txt");
    QTest::mouseClick(view(em.f).FileOpenButton, Qt::LeftButton);
    QVERIFY(!view(em.f).KeyRadioButton->isChecked());
    QCOMPARE(view(em.f).DataViewer->Line(1), QStringLiteral("A"));
}

void TestPcFiles::openMissingCancelledOrUnopenable()
{
    Fixture x(false);
    view(x.f).DataViewer->Add(QStringLiteral("before"));
    x.h.prompts.openFileName = x.path("missing.txt");
    // One scripted answer serves one box, here a Cancel for the question about the missing file.
    x.h.prompts.answers = {false};
    view(x.f).Open->trigger();
    QCOMPARE(x.h.prompts.texts(), QStringList{"File Doesn't Exist... "});
    QCOMPARE(x.h.prompts.boxes.first().kind, Kind::Information);
    QCOMPARE(x.h.prompts.boxes.first().buttons, UserPrompts::Buttons::OkCancel);

    x.h.prompts.openFileName.clear(); // cancels the dialog
    view(x.f).Open->trigger();
    // Still the one box from before: a cancelled dialog adds none.
    QCOMPARE(x.h.prompts.boxes.size(), 1);

    // A folder cannot be opened as a file: the error box names it, and the
    // program goes on.
    QDir(x.dir.path()).mkdir(QStringLiteral("folder.txt"));
    x.h.prompts.openFileName = x.path("folder.txt");
    view(x.f).Open->trigger();
    QCOMPARE(x.h.prompts.boxes.size(), 2);
    QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Error);
    // The box has two lines, the program's own with the path and then the system's reason.
    QCOMPARE(x.h.prompts.boxes.last().text,
             "Cannot open file " + shown(x.path("folder.txt")) + "\nIs a directory");

    // A named pipe is refused before anything is read: opening it would wait
    // for a writer for ever (on Windows: a device name). The system gave no
    // reason, so none is added.
    const QString pipe = TestAccess::makeSpecialFile(x.dir.path(), QStringLiteral("x.txt"));
    // Guards against a pipe that could not be made, since an empty name would merely cancel the
    // dialog.
    QVERIFY(!pipe.isEmpty());
    x.h.prompts.openFileName = pipe;
    view(x.f).Open->trigger();
    QCOMPARE(x.h.prompts.boxes.last().text, "Cannot open file " + shown(pipe));
    QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Error);
    // None of the four attempts, missing, cancelled, folder or pipe, has touched the viewer.
    QCOMPARE(view(x.f).DataViewer->Lines(), QStringList{"before"});
}

// The suggested name comes from the viewer's text. A product uses its third line and a language
// file its second, cut after the blank: "Wheat 14" gives "Wheat " with the blank kept, and a name
// without a blank gives nothing. Calibration and key files have fixed names.
void TestPcFiles::defaultSaveNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("product") << QByteArray("P\r\n1\r\nWheat 14\r\n") << "Wheat ";
    QTest::newRow("product, one word") << QByteArray("P\r\n1\r\nWheat\r\n") << "";
    QTest::newRow("language") << QByteArray("L\r\nEnglish UK\r\n") << "English ";
    QTest::newRow("calibration") << QByteArray("C\r\n") << "Calibration.txt";
    QTest::newRow("key") << QByteArray("K\r\n") << "Key.txt";
    QTest::newRow("no kind") << QByteArray("Pea\r\n1\r\nWheat 14\r\n") << "";
}

void TestPcFiles::defaultSaveNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    Fixture x(false);
    x.open(bytes);
    // A name left over from an earlier save. Rows that expect an empty suggestion pass only if the
    // program clears it instead of leaving it in place.
    x.f->pcFiles().SaveDialog.fileName = QStringLiteral("previous.txt");
    x.save(QStringLiteral("out.txt"));
    // This is the name the dialog was opened with, not the out.txt that was then chosen in it.
    QCOMPARE(x.h.prompts.saveDialogs.last().fileName, name);
    QCOMPARE(x.h.prompts.saveDialogs.last().filter, QStringLiteral("Text (*.txt)"));
    // Saved whatever the kind, byte for byte, with no box.
    QCOMPARE(readFile(x.path("out.txt")), bytes);
    // The one box for "Pea" is the invalid-file warning from opening it; saving adds none,
    // although the kind is unknown.
    QCOMPARE(x.h.prompts.boxes.size(), bytes.startsWith("Pea") ? 1 : 0);
}

void TestPcFiles::saveOverwriteAsksFirst()
{
    Fixture x(false);
    x.open("L\r\nDeutsch\r\n");
    writeFile(x.path("old.txt"), "old\r\n");
    // The first save is answered with No and must leave the old bytes. The answer is then used up,
    // so the second save below goes through.
    x.h.prompts.answers = {false};
    x.save(QStringLiteral("old.txt"));
    QCOMPARE(x.h.prompts.texts(),
             QStringList{QStringLiteral("Over write File:") + shown(x.path("old.txt")) + "?\n"});
    QCOMPARE(x.h.prompts.boxes.first().kind, Kind::Confirmation);
    QCOMPARE(readFile(x.path("old.txt")), QByteArray("old\r\n"));

    x.save(QStringLiteral("old.txt"));
    QCOMPARE(readFile(x.path("old.txt")), QByteArray("L\r\nDeutsch\r\n"));

    // An empty viewer writes an empty file.
    view(x.f).DataViewer->Clear();
    x.save(QStringLiteral("empty.txt"));
    QVERIFY(QFileInfo::exists(x.path("empty.txt")));
    QCOMPARE(readFile(x.path("empty.txt")), QByteArray());
}

void TestPcFiles::saveFailuresKeepTheOldFile()
{
    Fixture x(false);
    x.open(productOfSize(4000));
    x.h.prompts.boxes.clear();

    // No such folder.
    x.save(QStringLiteral("no-folder/out.txt"));
    // One box only: there is no file at that path to ask about, so the error comes without an
    // overwrite question.
    QCOMPARE(x.h.prompts.boxes.size(), 1);
    QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Error);
    QVERIFY(x.h.prompts.boxes.last().text.startsWith(QStringLiteral("Cannot create file ")));

    // A full device.
    if (const QString full = TestAccess::fullDevice(); !full.isEmpty()) {
        // The device lies outside the temporary folder, so its path is set directly. Where the
        // system offers no such device the name is empty and this part is left out.
        x.h.prompts.saveFileName = full;
        view(x.f).Save1->trigger();
        QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Error);
        QVERIFY(QFileInfo(full).exists());
        // A save that put a new file in the target's place would have turned the device into a
        // regular file.
        QVERIFY(!QFileInfo(full).isFile());
    }
}

void TestPcFiles::saveThatFailsHalfWayKeepsTheOldFile()
{
    Fixture x(false);
    x.open(productOfSize(4000));
    x.h.prompts.boxes.clear();
    // A write that fails half way (here: the file-size limit, which binds root
    // too) leaves the old file exactly as it was, and no stray file beside it.
    writeFile(x.path("old.txt"), "old contents\r\n");
    // The limit of 1000 bytes lies below the 4000 to be written, so the write starts and then
    // fails. It applies to the whole process, so it is lifted right after the save, with no check
    // in between that could return early and leave it on for later tests.
    QVERIFY(TestAccess::limitFileSize(1000));
    x.save(QStringLiteral("old.txt"));
    QVERIFY(TestAccess::limitFileSize(-1));
    QCOMPARE(x.h.prompts.boxes.size(), 2); // the overwrite question, then the error
    QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Error);
    QVERIFY(x.h.prompts.boxes.last().text.startsWith(QStringLiteral("Cannot write file ")));
    QCOMPARE(readFile(x.path("old.txt")), QByteArray("old contents\r\n"));
    // The list is sorted by name: in.txt comes from opening the file, old.txt is the target.
    QCOMPARE(QDir(x.dir.path()).entryList(QDir::Files), (QStringList{"in.txt", "old.txt"}));
}

// Each row is a file that can be opened but must not be sent. The size row sits one byte over the
// limit of 4092. A product report has 4097 bytes with the text from byte 2, so 4093 bytes would
// still fit in it; the refusal comes from the stated limit and not from the report's length.
void TestPcFiles::sendRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("noFreeSlot");
    QTest::addColumn<QString>("warning");
    const QString invalid = QStringLiteral("File is invalid and can not be written to the KVL.");
    QTest::newRow("product, no free slot")
        << QByteArray("P\r\n1\r\nWheat 14\r\n") << true
        << "No more Product files can be stored.\nOne or more Product files must be deleted "
           "before more Product files can be downloaded to the unit.";
    QTest::newRow("calibration") << QByteArray("C\r\n1\r\n") << false << invalid;
    QTest::newRow("diagnostic") << QByteArray("D\r\n1\r\n") << false << invalid;
    QTest::newRow("no kind") << QByteArray("p\r\n1\r\n") << false << invalid;
    // One write report would take it; one reply would not bring it back whole.
    QTest::newRow("too large") << productOfSize(4093) << false
                               << "File is too large for the KVL: it holds 4093 bytes, and the "
                                  "KVL takes at most 4092 bytes in one file.";
    QTest::newRow("name line empty as stored")
        << QByteArray("P\r\n1\r\n\t\xe9\r\n") << false
        << "The product name (line 3) is empty once the KVL drops the characters it does not "
           "keep, so the KVL would show its slot as Available. File is not written to the KVL.";
}

void TestPcFiles::sendRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, noFreeSlot);
    QFETCH(QString, warning);
    // Filling the empty slots before start-up makes the program count none free. In the other rows
    // the slots stay as they were, so a refusal there cannot be blamed on a full tester.
    Fixture x(true, {}, [&](TesterModel &m) {
        for (QByteArray &slot : m.productSlots) {
            if (noFreeSlot && slot.isEmpty())
                slot = "P\r\n1\r\nFull 1\r\n";
        }
    });
    // Checks the starting point: the program must have counted the slots as the row intends, or
    // the refusal below would prove nothing.
    QCOMPARE(x.f->session().freeSlots() == 0, noFreeSlot);
    x.open(bytes);
    x.tester->written.clear();
    // Opening a file of unknown kind has already raised its own warning, which is not part of what
    // is compared here.
    x.h.prompts.boxes.clear();
    // The handler is called directly because the send button is disabled for several of these
    // kinds, and a click on a disabled button does nothing. The handler has to refuse by itself.
    x.f->pcFiles().SendFileButtonClick(view(x.f).SendFileButton);
    QCOMPARE(x.h.prompts.texts(),
             (QStringList{"Send the contents of the File Viewer to the KVL?\n", warning}));
    QCOMPARE(x.h.prompts.boxes.last().kind, Kind::Warning);
    // The refusal comes after the question but before any report goes out.
    QVERIFY(x.tester->written.isEmpty());
    QCOMPARE(textToAnsi(view(x.f).DataViewer->Text()), bytes);

    // Cancelling the question sends nothing and says nothing more.
    x.h.prompts.boxes.clear();
    x.h.prompts.answers = {false};
    x.f->pcFiles().SendFileButtonClick(view(x.f).SendFileButton);
    QCOMPARE(x.h.prompts.boxes.size(), 1);
    QVERIFY(x.tester->written.isEmpty());
}

void TestPcFiles::sendWritesOneReport()
{
    Fixture x(true, {QStringLiteral(KVL_ENGINEERING_WORD)});
    x.h.prompts.boxes.clear();
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // "a" of "ais" is one.
    const QByteArray language("L\r\nFran\xe7"
                              "ais\r\n");
    x.open(language);
    QList<bool> bannerShown;
    // Notes the banner at the moment the report arrives, then lets the model answer as usual so
    // that the send completes.
    x.tester->responder = [&](const QByteArray &report) {
        bannerShown << !view(x.f).CommunicationText->isHidden();
        return x.tester->model->handleOutputReport(report);
    };
    x.f->pcFiles().SendFileButtonClick(nullptr);
    QCOMPARE(x.tester->written.size(), 1);
    // The report has a fixed length of 4097 bytes: the code, the text and zeros up to the end. The
    // language text is 13 bytes long and fills bytes 1 to 13.
    QByteArray expected(4097, '\0');
    expected[0] = 5;
    expected.replace(1, language.size(), language);
    QCOMPARE(x.tester->written.first(), expected);
    QCOMPARE(bannerShown, QList<bool>{true});
    QVERIFY(view(x.f).CommunicationText->isHidden());
    // The model keeps the text without the zeros that padded the report.
    QCOMPARE(x.tester->model->languageFile, language);
    // After a language file nothing is read again.
    QCOMPARE(textToAnsi(view(x.f).DataViewer->Text()), language);

    // A product file starts at byte 2, after a zero.
    const QByteArray product("P\r\n7\r\nRye 2\r\n");
    x.open(product);
    x.tester->written.clear();
    x.f->pcFiles().SendFileButtonClick(nullptr);
    QByteArray productReport(4097, '\0');
    productReport[0] = 2;
    productReport.replace(2, product.size(), product);
    // Only the first report is compared, because a product file is followed by the requests that
    // list the slots again.
    QCOMPARE(x.tester->written.first(), productReport);
    QCOMPARE(x.tester->model->productSlots.at(3), product);
}

void TestPcFiles::sendProductOrKeyListsAgain()
{
    Fixture x(true, {QStringLiteral(KVL_ENGINEERING_WORD)});
    x.open("K\r\nNEW-7\r\nKVL-9\r\n");
    x.f->pcFiles().SendFileButtonClick(nullptr);
    // Each entry holds the first three bytes of a report. For the write these are the code and the
    // start of the text; for a read they are 1, the request and its argument. The loop adds one
    // read for each of the ten slots.
    Requests expected{{7, 'K', '\r'}, {1, 21, 0}};
    for (int i = 0; i < 10; ++i)
        expected << QList<int>{1, 18, i};
    expected << QList<int>{1, 2, 0} << QList<int>{1, 7, 0};
    QCOMPARE(x.tester->requests(), expected);
    QCOMPARE(view(x.f).SerialNumberLabel->text(), QStringLiteral("NEW-7"));
    QCOMPARE(view(x.f).ModelNumberLabel->text(), QStringLiteral("KVL-9"));
    // The viewer now shows slot 0's product, and Product is checked.
    QCOMPARE(view(x.f).DataViewer->Line(2), QStringLiteral("Wheat 14"));
    QVERIFY(view(x.f).ProductRadioButton->isChecked());
    QCOMPARE(panelText(x.f, 1), QStringLiteral(" Wheat 14"));

    x.open("P\r\n1\r\nRye 2\r\n");
    x.f->pcFiles().SendFileButtonClick(nullptr);
    // The panel, the session's count and the combo box must agree after the new product has been
    // stored: five slots used, five free, and the new name at index 3.
    QCOMPARE(panelText(x.f, 2), QStringLiteral(" 5 of 10 Product files stored."));
    QCOMPARE(x.f->session().freeSlots(), qint16(5));
    QCOMPARE(view(x.f).TntProductComboBox->itemText(3), QStringLiteral("Rye 2"));
}

void TestPcFiles::bannerAtEachReportAndBox_data()
{
    // Each output report as "code" (a write) or "1.request", each box as its
    // kind, and in brackets the banner as it stood then: empty when hidden.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("unanswered"); // the request the tester keeps silent on; 0: none
    QTest::addColumn<QStringList>("log");
    const QString sending = QStringLiteral("[ Sending File To The KVL...]");
    const QString accessing = QStringLiteral("[  Accessing The KVL...]");
    // The send goes up with the write and down when it is done; the listing
    // and identity read that follow a product or key file run without it,
    // except the first slot's file, read into the viewer.
    const QStringList relisted{"1.21 []", "1.18 []", "1.18 []", "1.2 " + accessing, "1.7 []"};
    QTest::newRow("product") << QByteArray("P\r\n1\r\nRye 2\r\n") << 0
                             << QStringList{"question []", "2 " + sending} + relisted;
    QTest::newRow("language") << QByteArray("L\r\nDeutsch\r\n") << 0
                              << QStringList{"question []", "5 " + sending};
    QTest::newRow("key") << QByteArray("K\r\nNEW-7\r\nKVL-9\r\n") << 0
                         << QStringList{"question []", "7 " + sending} + relisted;
    // A failed listing is told without the sending banner.
    QTest::newRow("listing fails")
        << QByteArray("P\r\n1\r\nRye 2\r\n") << 21
        << QStringList{"question []", "2 " + sending, "1.21 []", "warning []"};
    // A read into the viewer that fails is told with its banner still up.
    QTest::newRow("reading the first slot fails")
        << QByteArray("P\r\n1\r\nRye 2\r\n") << 2
        << QStringList{"question []",      "2 " + sending,        "1.21 []", "1.18 []", "1.18 []",
                       "1.2 " + accessing, "warning " + accessing};
}

// Reports and boxes are noted in one list by two hooks, so the test checks their order among each
// other as well as the banner at each of them.
void TestPcFiles::bannerAtEachReportAndBox()
{
    QFETCH(QByteArray, file);
    QFETCH(int, unanswered);
    QFETCH(QStringList, log);
    // Two slots, the second free.
    Fixture x(true, {QStringLiteral(KVL_ENGINEERING_WORD)}, [](TesterModel &model) {
        // Two slots keep the log short. The first stays filled so that there is a product to read
        // into the viewer, and the second is emptied so that the send finds room.
        model.productSlots.resize(2);
        model.productSlots[1].clear();
    });
    x.open(file);
    x.tester->written.clear();
    x.h.prompts.boxes.clear();
    QLabel *banner = view(x.f).CommunicationText;
    const auto bannerNow = [banner] {
        // isHidden() tells whether the label itself was hidden. isVisible() would also depend on
        // whether the window is on screen.
        return QLatin1Char('[') + (banner->isHidden() ? QString() : banner->text()) +
               QLatin1Char(']');
    };
    QStringList seen;
    x.tester->responder = [&](const QByteArray &report) {
        // A plain char may be signed, so the bytes are taken as unsigned before they are turned
        // into numbers.
        const int code = quint8(report.at(0));
        const int request = quint8(report.at(1));
        seen << (code == 1 ? QStringLiteral("1.%1").arg(request) : QString::number(code)) +
                    QLatin1Char(' ') + bannerNow();
        // The report has been noted already; an empty list of replies then makes the tester stay
        // silent. With 0 in the row nothing is held back, as no read in these logs has request 0.
        if (code == 1 && request == unanswered)
            return QList<QByteArray>();
        return x.tester->model->handleOutputReport(report);
    };
    // Runs while the box is up, so the log has the banner the user would see behind it, not the
    // one left afterwards.
    x.h.prompts.whileOpen = [&](const RecordingPrompts::Box &box) {
        seen << (box.kind == Kind::Confirmation ? QStringLiteral("question ")
                                                : QStringLiteral("warning ")) +
                    bannerNow();
    };
    x.f->pcFiles().SendFileButtonClick(nullptr);
    QCOMPARE(seen, log);
    // Holds for the rows with a failed read too: the banner may still be up during the warning,
    // but not after the handler returns.
    QVERIFY(banner->isHidden());
}

// The button needs a tester and a kind that may be sent. P and L are enough in normal mode, N and
// K need Engineering Mode as well, and C and D stay disabled even there. The kind letter must
// stand alone on its line.
void TestPcFiles::sendButtonFollowsTheKind_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("engineering");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("not connected, product") << false << false << QByteArray("P\r\n") << false;
    QTest::newRow("product") << true << false << QByteArray("P\r\n") << true;
    QTest::newRow("calibration") << true << true << QByteArray("C\r\n") << false;
    QTest::newRow("diagnostic") << true << true << QByteArray("D\r\n") << false;
    QTest::newRow("language") << true << false << QByteArray("L\r\n") << true;
    QTest::newRow("normalization") << true << false << QByteArray("N\r\n") << false;
    QTest::newRow("normalization, engineering") << true << true << QByteArray("N\r\n") << true;
    QTest::newRow("key") << true << false << QByteArray("K\r\n") << false;
    QTest::newRow("key, engineering") << true << true << QByteArray("K\r\n") << true;
    QTest::newRow("P and a blank") << true << true << QByteArray("P \r\n") << false;
    QTest::newRow("empty viewer") << true << true << QByteArray() << false;
}

void TestPcFiles::sendButtonFollowsTheKind()
{
    QFETCH(bool, connected);
    QFETCH(bool, engineering);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, enabled);
    Fixture x(connected,
              engineering ? QStringList{QStringLiteral(KVL_ENGINEERING_WORD)} : QStringList{});
    // The text goes straight into the viewer, without opening a file or checking a kind button, so
    // the result can only come from the text, the connection and the mode.
    view(x.f).DataViewer->SetText(ansiToText(bytes));
    QCOMPARE(x.tickEnablesSend(), enabled);
    // Every tick sets the state anew, whatever set it before.
    view(x.f).SendFileButton->setEnabled(!enabled);
    QCOMPARE(x.tickEnablesSend(), enabled);
}

void TestPcFiles::roundTripIsByteIdentical()
{
    Fixture x(true);
    // Every printable character the tester can send.
    QByteArray printable;
    // The codes 32 to 126, 95 characters in all.
    for (int c = 32; c < 127; ++c)
        printable.append(char(c));
    // The empty line before "end" shows that blank lines inside a file survive the trip as well.
    x.tester->model->languageFile = "L\r\nAll Chars\r\n" + printable + "\r\n\r\nend\r\n";
    view(x.f).LanguageRadioButton->setChecked(true);
    x.save(QStringLiteral("language.txt"));
    QCOMPARE(readFile(x.path("language.txt")), x.tester->model->languageFile);

    const QByteArray original = x.tester->model->languageFile;
    // The tester gets different contents, so finding the original there afterwards proves that the
    // send put it back.
    x.tester->model->languageFile = "L\r\nOther\r\n";
    x.h.prompts.openFileName = x.path("language.txt");
    view(x.f).Open->trigger();
    x.f->pcFiles().SendFileButtonClick(nullptr);
    QCOMPARE(x.tester->model->languageFile, original);
    view(x.f).CalibrationRadioButton->setChecked(true);
    // Checking Language again reads the file from the tester, so again.txt holds what the tester
    // returned and not what was opened from disk.
    view(x.f).LanguageRadioButton->setChecked(true);
    x.save(QStringLiteral("again.txt"));
    QCOMPARE(readFile(x.path("again.txt")), original);
    // The send question, and no other box.
    QCOMPARE(x.h.prompts.texts(),
             QStringList{QStringLiteral("Send the contents of the File Viewer to the KVL?\n")});
}

void TestPcFiles::saveErrorsSayWhatTheSystemSaid()
{
    Fixture x(false);
    x.open("L\r\nDeutsch\r\n");
    x.h.prompts.boxes.clear();
    // last() may not be called on an empty list. An empty text instead makes the comparison fail
    // in the normal way.
    const auto lastError = [&x] {
        return x.h.prompts.boxes.isEmpty() ? QString() : x.h.prompts.boxes.last().text;
    };

    // A folder is refused before any question about overwriting it.
    QVERIFY(QDir().mkpath(x.path("folder.txt")));
    x.save(QStringLiteral("folder.txt"));
    QCOMPARE(x.h.prompts.texts(),
             QStringList{"Cannot create file " + shown(x.path("folder.txt")) + "\nIs a directory"});

    // No such folder: the system's reason, nothing guessed.
    x.save(QStringLiteral("no-folder/out.txt"));
    QCOMPARE(lastError(), "Cannot create file " + shown(x.path("no-folder/out.txt")) +
                              "\nNo such file or directory");

    // A full device: its reason, and no word of a file kept, since it holds none.
    if (const QString full = TestAccess::fullDevice(); !full.isEmpty()) {
        x.h.prompts.saveFileName = full;
        view(x.f).Save1->trigger();
        // The wording tells two failures apart: "Cannot create" when the target cannot be opened
        // for writing, "Cannot write" when it was opened but did not take the bytes.
        QCOMPARE(lastError(), "Cannot write file " + full + "\nNo space left on device");
    }
}

// A named pipe nobody reads: refused at once, never waited on. (Windows keeps
// its pipes out of folders.)
void TestPcFiles::saveToANamedPipeIsRefusedAtOnce()
{
    Fixture x(false);
    x.open("L\r\nDeutsch\r\n");
    x.h.prompts.boxes.clear();
    const QString pipe = TestAccess::makeSpecialFile(x.dir.path(), QStringLiteral("pipe.txt"));
    // Makes sure the pipe lies exactly where save() will look for it; otherwise the save would
    // just create a new file.
    QCOMPARE(pipe, x.path("pipe.txt"));
    x.save(QStringLiteral("pipe.txt"));
    // This is the system's reason when a pipe without a reader is opened for writing without
    // waiting. A waiting open would hang here until a reader came.
    QCOMPARE(x.h.prompts.boxes.last().text,
             "Cannot create file " + pipe + "\nNo such device or address");
}

void TestPcFiles::saveKeepsOwnerAndPermissions()
{
    Fixture x(false);
    x.open("L\r\nDeutsch\r\n");
    const QByteArray text("L\r\nDeutsch\r\n");

    // Replaced whole, with the permissions it had.
    writeFile(x.path("plain.txt"), "old\r\n");
    // Mode 0604 is an unusual one that a newly made file would hardly get by default, so finding
    // it afterwards means it was carried over.
    QVERIFY(QFile::setPermissions(x.path("plain.txt"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    x.save(QStringLiteral("plain.txt"));
    QCOMPARE(readFile(x.path("plain.txt")), text);
    // Besides the owner's bits Qt reports what the current user may do, so ReadUser and WriteUser
    // appear although they were not set above.
    QCOMPARE(QFile::permissions(x.path("plain.txt")), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadUser | QFile::WriteUser |
                                                          QFile::ReadOther);

    // Someone else's file keeps its owner.
    if (TestAccess::runsAsRoot()) {
        writeFile(x.path("theirs.txt"), "old\r\n");
        QVERIFY(TestAccess::giveToNobody(x.path("theirs.txt")));
        x.save(QStringLiteral("theirs.txt"));
        QCOMPARE(TestAccess::ownerOf(x.path("theirs.txt")), qint64(65534));
        QCOMPARE(readFile(x.path("theirs.txt")), text);
    }
    // Without at least one box the loop below would check nothing and pass.
    QVERIFY(x.h.prompts.boxes.size() >= 1);
    for (const auto &box : x.h.prompts.boxes)
        QCOMPARE(box.kind, Kind::Confirmation); // the overwrite questions, no error
}

// A file with a second name is written where it is: both names see the text.
void TestPcFiles::saveKeepsASecondName()
{
    Fixture x(false);
    x.open("L\r\nDeutsch\r\n");
    writeFile(x.path("linked.txt"), "old\r\n");
    QVERIFY(TestAccess::makeHardLink(x.path("linked.txt"), x.path("other-name.txt")));
    const quint64 before = TestAccess::fileIdentity(x.path("linked.txt"));
    // Zero is taken as no identity, so that two failed lookups cannot pass as the same file.
    QVERIFY(before != 0);
    x.save(QStringLiteral("linked.txt"));
    // A new file moved over the name would have another identity, and the second name would still
    // show the old text. The contents therefore have to be written into the existing file.
    QCOMPARE(TestAccess::fileIdentity(x.path("linked.txt")), before);
    QCOMPARE(readFile(x.path("linked.txt")), QByteArray("L\r\nDeutsch\r\n"));
    QCOMPARE(readFile(x.path("other-name.txt")), QByteArray("L\r\nDeutsch\r\n"));
    QCOMPARE(x.h.prompts.texts(),
             QStringList{QStringLiteral("Over write File:") + shown(x.path("linked.txt")) + "?\n"});
}

void TestPcFiles::saveAsAnUnprivilegedUser_data()
{
    QTest::addColumn<bool>("ownFolder"); // the folder is the user's, who may write it
    QTest::addColumn<bool>("readOnly");  // the file is the user's, mode 0444
    QTest::addColumn<bool>("saved");
    // Written where it is: no new file can be made beside it.
    QTest::newRow("own file, a folder the user may not write") << false << false << true;
    // Refused as opening it for writing would be, though the folder would take
    // a new file under its name.
    QTest::newRow("own read-only file, own folder") << true << true << false;
}

// The test runs itself twice. As root it prepares a file owned by user 65534 and starts this same
// program under that user, for this test and row only. The child finds the path in its
// environment, does the save and checks the boxes; the parent then checks the child's result and
// the file.
void TestPcFiles::saveAsAnUnprivilegedUser()
{
    QFETCH(bool, saved);
    // The child run: an unprivileged user saves over its own file.
    const QString target = qEnvironmentVariable("KVL_TEST_SAVE_TARGET");
    if (!target.isEmpty()) {
        Fixture x(false);
        view(x.f).DataViewer->SetText(QStringLiteral("L\r\nNeu\r\n"));
        x.h.prompts.saveFileName = target;
        view(x.f).Save1->trigger();
        QStringList boxes{"Over write File:" + target + "?\n"};
        // The overwrite question comes first even for a read-only file; the refusal follows once
        // the user has agreed.
        if (!saved)
            boxes << "Cannot create file " + target + "\nPermission denied";
        QCOMPARE(x.h.prompts.texts(), boxes);
        QCOMPARE(readFile(target), saved ? QByteArray("L\r\nNeu\r\n") : QByteArray("old\r\n"));
        // The child stops here. Going on would take it into the parent's part, which prepares
        // files and starts a child.
        return;
    }
    QFETCH(bool, ownFolder);
    QFETCH(bool, readOnly);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!TestAccess::runsAsRoot() || setpriv.isEmpty())
        QSKIP("needs root and setpriv to play an unprivileged user");
    QTemporaryDir dir;
    // A temporary folder is open to its owner only, so the child could not even reach the file.
    // Others now may list and enter the folder but not create files in it, which is what the first
    // row needs.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString target2 = dir.filePath(QStringLiteral("mine.txt"));
    writeFile(target2, "old\r\n");
    if (readOnly)
        QVERIFY(QFile::setPermissions(target2, QFile::ReadOwner | QFile::ReadOther));
    // The owner is changed last, after the contents and permissions are in place. In the second
    // row the folder is given away too, and its owner bits then let the user create files there.
    QVERIFY(TestAccess::giveToNobody(target2));
    if (ownFolder)
        QVERIFY(TestAccess::giveToNobody(dir.path()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVL_TEST_SAVE_TARGET"), target2);
    // The child would otherwise inherit root's home folder, which its user may not be able to
    // enter.
    env.insert(QStringLiteral("HOME"), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Clearing the groups matters as much as changing the user, since root's extra groups could
    // still grant access. The last argument names the test and the row, so the child fetches the
    // same values.
    child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("saveAsAnUnprivilegedUser:") + QTest::currentDataTag()});
    QVERIFY(child.waitForFinished(60000));
    // The exit code is 0 only if the child's checks passed. Its merged output becomes the failure
    // message, as its own report would otherwise be lost.
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    QCOMPARE(readFile(target2), saved ? QByteArray("L\r\nNeu\r\n") : QByteArray("old\r\n"));
}

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPcFiles)
#include "tst_pcfiles.moc"
