// The KVL menu: back up, restore, compare and bring in line, through the
// prompts fake, and once each through the real dialogs.
#include "fleet/Backup.h"
#include "tests/support/FormHarness.h"
#include "tests/support/HeldTester.h"
#include "tests/support/SimTesters.h"
#include "tests/support/TestAccess.h"
#include "ui/QtUserPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A folder as the window words it: with the system's own separators.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Builds a short product file with the name as its third line and the moisture as its fourth. Each
// line ends in CR LF, which the check of a file insists on: tests turn these into plain LF to get
// a file that cannot be used.
QByteArray productFile(const QByteArray &name, const QByteArray &moisture)
{
    return "P\r\n77\r\n" + name + "\r\n" + moisture + "\r\n";
}

// Two products the sample tester lacks. The rye is part of the season folder; the oats are added
// as a second new product where a tester with five slots has to run out of room.
const QByteArray kRye = productFile("Rye 9", "9.5");
const QByteArray kOats = productFile("Oats 2", "12.5");
// The sample barley with another moisture line.
QByteArray newBarley()
{
    // The pattern takes in the line ends on both sides, so 13.5 matches as a whole line and not as
    // part of another number. The name stays the same, which makes this a new version of the
    // product in slot 2 and not a further product.
    return QByteArray(TesterModel().productSlots.at(1)).replace("\r\n13.5\r\n", "\r\n11.0\r\n");
}

// A window holding the simulated tester (four products, in slots 1, 2, 3 and
// 5 of 10), with a folder to work in.
struct Window
{
    // Must stay the first member: prompts below is a reference into it, and members are set up in
    // the order they are declared.
    FormHarness h;
    std::shared_ptr<FakeHidDevice> tester;
    TMainForm *f = nullptr;
    QTemporaryDir work;
    RecordingPrompts &prompts = h.prompts;

    // The order matters. The model is prepared before the tester is plugged in, and the tester is
    // plugged in before the window starts, so the window's first reading already finds the changed
    // files.
    explicit Window(const std::function<void(TesterModel &)> &prepare = {},
                    const TesterModel::Settings &settings = {}, const QStringList &arguments = {})
    {
        tester = FakeHidDevice::tester(QStringLiteral("tester"), settings);
        if (prepare)
            prepare(*tester->model);
        h.backend.plug(tester, false);
        f = h.start(arguments);
        // Forgets the requests the window made while it started, so that writes() and the ping
        // count cover what the test itself sets off.
        tester->written.clear();
    }

    QAction *item(const char *name) const { return f->findChild<QAction *>(QLatin1String(name)); }
    QString path(const QString &name) const { return work.filePath(name); }
    // Runs `name` on the folder `folder`, the plan answered with `answers`.
    void run(const char *name, const QString &folder, const QList<PlanAnswer> &answers = {})
    {
        // The folder and the answers are queued before the trigger because the item asks for them
        // while it runs. The tests look at the outcome straight after this call, so they count on
        // the whole action, dialogs included, being over when trigger() returns. An empty folder
        // plays a cancelled folder dialog.
        prompts.folders << folder;
        prompts.planAnswers << answers;
        item(name)->trigger();
    }
    // Writes and deletes the tester took.
    int writes() const { return writesTo(*tester); }
    // Static, so that a test with two testers can count for the second one as well.
    static int writesTo(const FakeHidDevice &device)
    {
        int count = 0;
        // The condition adds 1 or 0. A request {1, 33} counts, {1, 5} does not, and one that
        // starts with any number but 1 counts without a look at its second number.
        for (const QList<int> &report : device.requests())
            count += report.at(0) != 1 || report.at(1) == 33;
        return count;
    }
    // The product files in the tester without its empty slots, sorted by content. A product that
    // was deleted and sent again may sit in another slot, so the tests compare what is held and
    // not where.
    QList<QByteArray> products() const
    {
        QList<QByteArray> held;
        for (const QByteArray &file : tester->model->productSlots) {
            if (!file.isEmpty())
                held << file;
        }
        std::sort(held.begin(), held.end());
        return held;
    }
    // Gives an empty string when no box was shown, which compares equal to the empty box text in
    // the data rows. A row with "" therefore demands that there was no box.
    QString lastBox() const { return prompts.boxes.isEmpty() ? QString() : prompts.texts().last(); }
};

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The four sample products.
QList<QByteArray> sampleProducts()
{
    const TesterModel model;
    QList<QByteArray> held;
    for (const QByteArray &file : model.productSlots) {
        if (!file.isEmpty())
            held << file;
    }
    return sorted(held);
}

// A backup of the sample tester, as the Back Up item or kvlctl backup writes it.
bool backUpSampleTester(const QString &target, bool engineering = false)
{
    // This is a tester of its own, apart from the one in the window. The backup thus has the
    // sample files even when the test has removed or changed some in the window's tester.
    HeldTester held;
    if (held.hold() != HoldResult::Held)
        return false;
    return backupTester(held.link, target, {engineering}).ok();
}

// A plain folder: the tester's wheat as it is, its barley changed, and rye it lacks.
bool writeSeasonFolder(const QString &folder, const QList<QByteArray> &more = {})
{
    // Against the sample tester this folder gives one file of each case: the wheat is the same,
    // the barley differs and the rye is new, while the corn and the soybeans are missing from it.
    // The steps and counts expected in the tests below follow from this.
    const TesterModel model;
    bool ok = QDir().mkpath(folder) &&
              writeBytes(folder + QStringLiteral("/wheat.txt"), model.productSlots.at(0)) &&
              writeBytes(folder + QStringLiteral("/barley.txt"), newBarley()) &&
              writeBytes(folder + QStringLiteral("/rye.txt"), kRye);
    // The extra files become more0.txt, more1.txt and so on. Once a write has failed, ok stays
    // false and no further file is written.
    for (qsizetype i = 0; i < more.size(); ++i)
        ok = ok && writeBytes(folder + QStringLiteral("/more%1.txt").arg(i), more.at(i));
    return ok;
}

// The answers a test can give to a plan: run it as shown, run it with deleting switched on, or ask
// for a new plan with deleting switched on. A test that gives no answer at all stands for a user
// who says no.
const PlanAnswer kRun{PlanAnswer::Choice::Run, false};
const PlanAnswer kRunPruned{PlanAnswer::Choice::Run, true};
const PlanAnswer kPrune{PlanAnswer::Choice::Replan, true};

// Cancel is pressed as the `count`th step that starts with `prefix` begins.
std::function<bool(const QString &)> cancelAt(const QString &prefix, int count = 1)
{
    // The count lives behind a shared pointer because copying a std::function copies the lambda.
    // The copies then go on counting together, which backUp() needs when it wraps the function in
    // another.
    auto seen = std::make_shared<int>(0);
    // The count rises only for steps that match, and the comparison is for equality, so this is
    // true once and false for later matches. With "sending" and 1, the first send is hit and the
    // second is not.
    return [=](const QString &what) { return what.startsWith(prefix) && ++*seen == count; };
}

// Answers the real modal dialogs as they open: `answer` says whether it took
// the one given (the progress dialog is left to run).
class DialogDriver
{
public:
    // A modal dialog blocks the code that opened it but runs an event loop of its own. A timer
    // still fires in that loop, which is how a test can answer dialogs while its call to trigger()
    // has not returned.
    explicit DialogDriver(std::function<bool(QWidget *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            // The mark on the dialog keeps a later tick from answering it twice before it has
            // closed. When m_answer returns false there is no mark, and the same dialog is offered
            // again 10 ms later.
            if (dialog && !dialog->property("answered").toBool() && dialog->isVisible() &&
                m_answer(dialog))
                dialog->setProperty("answered", true);
        });
        m_timer.start();
    }

private:
    std::function<bool(QWidget *)> m_answer;
    // Declared after m_answer so that it is destroyed first: no tick can then call an answer that
    // is already gone.
    QTimer m_timer;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot that has a partner
// ending in _data once for each row of it. Each test builds its own window and tester, so no row
// depends on what an earlier one did.
class TestKvlMenu : public QObject
{
    Q_OBJECT
private slots:
    void itemsFollowTheTesterAndTheWindow();
    void backUp_data();
    void backUp();
    void compareWithFolder_data();
    void compareWithFolder();
    void compareSaysWhatItCouldNotCompare();
    void restoreFromBackup_data();
    void restoreFromBackup();
    void bringInLineWithFolder_data();
    void bringInLineWithFolder();
    void aFileOfTheFolderThatCannotBeUsedStopsIt_data();
    void aFileOfTheFolderThatCannotBeUsedStopsIt();
    void engineeringModeGovernsTheTestersOwnFiles_data();
    void engineeringModeGovernsTheTestersOwnFiles();
    void testerPulledOutPartWay();
    void aKvlThatStopsAnsweringPartWay();
    void anotherKvlInItsPlacePartWay_data();
    void anotherKvlInItsPlacePartWay();
    void aSendTheKvlDidNotKeepIsSaidInTheWindowsWords();
    void testerGoneOrReplacedWhileThePlanIsOpen_data();
    void testerGoneOrReplacedWhileThePlanIsOpen();
    void eachItemInTheRealWindow();
};

void TestKvlMenu::itemsFollowTheTesterAndTheWindow()
{
    const char *items[] = {"BackUpAction", "RestoreAction", "CompareAction", "BringInLineAction"};
    // Reads the state of the four items in the order of the names above, so one comparison covers
    // the whole menu.
    auto enabled = [&](const Window &w) {
        QList<bool> states;
        for (const char *name : items)
            states << w.item(name)->isEnabled();
        return states;
    };
    const QList<bool> on{true, true, true, true};
    const QList<bool> off{false, false, false, false};
    Window w;
    QCOMPARE(enabled(w), on);
    // While the window is in an exchange of its own (a read), the menu waits.
    QList<bool> duringExchange;
    // The responder is called in the middle of an exchange, when the window has sent a report and
    // waits for the reply. It notes the state of the menu and lets the model answer as usual.
    w.tester->responder = [&](const QByteArray &report) {
        duringExchange = enabled(w);
        return w.tester->model->handleOutputReport(report);
    };
    view(w.f).LanguageRadioButton->setChecked(true);
    // The list starts out empty, so this also shows that the radio button did set off a request.
    // Without one, the comparison would fail.
    QCOMPARE(duringExchange, off);
    w.tester->responder = nullptr;
    QCOMPARE(enabled(w), on);
    w.h.unplug(QStringLiteral("tester"));
    QCOMPARE(enabled(w), off);
    w.h.plugTester();
    QCOMPARE(enabled(w), on);
}

// In the box column %1 stands for the full path of the target, and an empty text means that no box
// may appear. An empty cancelAtStep lets the backup run to its end.
void TestKvlMenu::backUp_data()
{
    QTest::addColumn<QString>("target"); // "" cancels the folder dialog
    QTest::addColumn<QString>("cancelAtStep");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("made");
    QTest::newRow("yes") << "new"
                         << ""
                         << "Backed up 8 files of the KVL KV-204871 into %1." << true;
    QTest::newRow("no") << ""
                        << ""
                        << "" << false;
    QTest::newRow("cancelled part-way") << "new"
                                        << "product file in slot 2"
                                        << "The backup was cancelled; no folder was made." << false;
    QTest::newRow("refused: the folder is there")
        << "taken"
        << ""
        << "%1 already exists; back up into a new folder." << false;
    // The folders it made above the new one go with it; the user's own stay as they were.
    QTest::newRow("cancelled part-way, into folders it makes")
        << "made/by/it"
        << "normalization file"
        << "The backup was cancelled; no folder was made." << false;
    QTest::newRow("cancelled part-way, into a folder of the user's")
        << "taken/new"
        << "normalization file"
        << "The backup was cancelled; no folder was made." << false;
}

void TestKvlMenu::backUp()
{
    QFETCH(QString, target);
    QFETCH(QString, cancelAtStep);
    QFETCH(QString, box);
    QFETCH(bool, made);
    Window w;
    const QString folder = target.isEmpty() ? QString() : w.path(target);
    const QString top = target.section(QLatin1Char('/'), 0, 0);
    const bool taken = top == QLatin1String("taken");
    if (taken) {
        QVERIFY(QDir().mkpath(w.path(top)));
        QVERIFY(writeBytes(w.path(top) + QStringLiteral("/mine.txt"), "mine"));
    }
    if (!cancelAtStep.isEmpty())
        w.prompts.cancelWhen = cancelAt(cancelAtStep);
    // While it runs, the menu is off and the ping waits.
    QList<bool> enabledWhileRunning;
    int pingRequests = 0;
    auto cancel = w.prompts.cancelWhen;
    w.prompts.cancelWhen = [&](const QString &what) {
        enabledWhileRunning << w.item("BackUpAction")->isEnabled();
        const qsizetype before = w.tester->written.size();
        QMetaObject::invokeMethod(view(w.f).PingTimer, "timeout");
        pingRequests += int(w.tester->written.size() - before);
        return cancel && cancel(what);
    };
    w.run("BackUpAction", folder);

    QCOMPARE(w.prompts.folderDialogs.size(), 1);
    QVERIFY(w.prompts.folderDialogs.constFirst().newFolder);
    QCOMPARE(w.lastBox(), box.contains(QLatin1String("%1")) ? box.arg(nativePath(folder)) : box);
    QVERIFY(!enabledWhileRunning.contains(true));
    QCOMPARE(pingRequests, 0);
    QVERIFY(!w.prompts.progressOpen);
    QCOMPARE(w.writes(), 0);
    QVERIFY(w.item("BackUpAction")->isEnabled());
    const Outcome<FileSet> backup = readFolder(folder);
    QCOMPARE(backup.ok() && backup->backup.has_value(), made);
    if (made)
        QCOMPARE(backup->files.size(), 8);
    // Nothing else is left in the folder: no partial folder of a cancelled backup.
    const QStringList left =
        QDir(w.work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QFileInfo::exists(folder) || taken ? QStringList{top} : QStringList{});
    if (taken)
        QCOMPARE(
            QDir(w.path(top)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("mine.txt")});
}

// Both the row that shows the table and the row with the cancelled folder dialog expect no box.
// What tells them apart is the number of comparisons shown.
void TestKvlMenu::compareWithFolder_data()
{
    QTest::addColumn<QString>("folder"); // "season", "" (cancelled), "unreadable"
    QTest::addColumn<QString>("cancelAtStep");
    QTest::addColumn<QString>("box");
    QTest::newRow("yes") << "season"
                         << ""
                         << "";
    QTest::newRow("no") << ""
                        << ""
                        << "";
    QTest::newRow("cancelled part-way") << "season"
                                        << "product file in slot 2"
                                        << "Cancelled. Nothing was compared.";
    QTest::newRow("refused: unreadable folder") << "unreadable"
                                                << ""
                                                << "%1 cannot be read: Permission denied.";
}

void TestKvlMenu::compareWithFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, cancelAtStep);
    QFETCH(QString, box);
    Window w;
    const QString dir = folder.isEmpty() ? QString() : w.path(folder);
    if (!dir.isEmpty())
        QVERIFY(writeSeasonFolder(dir));
    if (!cancelAtStep.isEmpty())
        w.prompts.cancelWhen = cancelAt(cancelAtStep);
    if (folder == QLatin1String("unreadable")) {
        if (!TestAccess::whileUnreadable(dir, [&] { w.run("CompareAction", dir); }))
            QSKIP("this system has no mode that makes a folder unreadable to its owner");
    } else {
        w.run("CompareAction", dir);
    }
    QCOMPARE(w.writes(), 0);
    QCOMPARE(w.lastBox(), box.contains(QLatin1String("%1")) ? box.arg(nativePath(dir)) : box);
    const bool shown = folder == QLatin1String("season") && cancelAtStep.isEmpty();
    QCOMPARE(w.prompts.comparisons.size(), shown ? 1 : 0);
    if (!shown)
        return;
    const ComparisonView &result = w.prompts.comparisons.constFirst();
    QStringList rows;
    QStringList diff;
    for (const ComparisonView::Row &row : result.rows) {
        rows << QStringList{row.status, row.kind, row.name, row.slot, row.file}.join(
                    QLatin1Char('|')) +
                    (row.counted ? "" : " [not counted]");
        if (row.file == QLatin1String("barley.txt"))
            diff = row.diff;
    }
    QCOMPARE(rows, (QStringList{
                       "differs|product|ΔΩΣ Barley|2|barley.txt",
                       "only in the folder|product|Rye 9||rye.txt",
                       "same|product|Wheat 14|1|wheat.txt",
                       "only on the KVL|product|ШИЙ Corn|3|",
                       "only on the KVL|product|Soybeans|5|",
                       "only on the KVL|language||| [not counted]",
                       "only on the KVL|normalization||| [not counted]",
                   }));
    QCOMPARE(diff, (QStringList{"--- KVL/slot2", "+++ " + dir + "/barley.txt", "@@ -1,7 +1,7 @@",
                                " P", " 21", " $A$G$E Barley", "-13.5", "+11.0", " 0.5871",
                                " -2.915", " 10.42"}));
    QCOMPARE(result.lead,
             QStringLiteral("The KVL KV-204871 against %1: 4 files differ.").arg(nativePath(dir)));
}

// A file of the folder that cannot be used is no file the KVL holds as it is.
void TestKvlMenu::compareSaysWhatItCouldNotCompare()
{
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(QDir().mkpath(dir));
    const QList<QByteArray> products = sampleProducts();
    for (qsizetype i = 0; i < products.size(); ++i)
        QVERIFY(writeBytes(dir + QStringLiteral("/p%1.txt").arg(i), products.at(i)));
    QVERIFY(writeBytes(dir + QStringLiteral("/rye.txt"), QByteArray(kRye).replace("\r\n", "\n")));
    w.run("CompareAction", dir);
    QCOMPARE(w.prompts.comparisons.size(), 1);
    const ComparisonView &result = w.prompts.comparisons.constFirst();
    QCOMPARE(result.rows.constLast().status, QStringLiteral("not compared"));
    QCOMPARE(
        result.lead,
        QStringLiteral("The KVL KV-204871 against %1: 1 file not compared.").arg(nativePath(dir)));
}

// The tester starts with one product, so productsAfter also gives the number of sends: 1 means
// none, 2 means the cancelled restore's single send, and 4 means that all three lost products are
// back.
void TestKvlMenu::restoreFromBackup_data()
{
    QTest::addColumn<QString>("folder"); // "backup", "plain", "unreadable"
    QTest::addColumn<QList<PlanAnswer>>("answers");
    QTest::addColumn<QString>("cancelAtStep");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("productsAfter");
    QTest::newRow("plan, then no") << "backup" << QList<PlanAnswer>{} << ""
                                   << "" << 1;
    QTest::newRow("yes") << "backup" << QList<PlanAnswer>{kRun} << ""
                         << "Restored 3 files from %1." << 4;
    QTest::newRow("cancelled part-way")
        << "backup" << QList<PlanAnswer>{kRun} << "sending"
        << "The restore stopped after 1 of 3 steps: cancelled\n  done: send %1\n  not done: "
           "send %2\n  not done: send %3\nRunning Restore From Backup again completes the "
           "restore."
        << 2;
    QTest::newRow("refused: no backup")
        << "plain" << QList<PlanAnswer>{kRun} << ""
        << "%1 has no manifest.json: it is no backup. Nothing was sent." << 1;
    QTest::newRow("refused: unreadable folder") << "unreadable" << QList<PlanAnswer>{kRun} << ""
                                                << "%1 cannot be read: Permission denied." << 1;
}

void TestKvlMenu::restoreFromBackup()
{
    QFETCH(QString, folder);
    QFETCH(QList<PlanAnswer>, answers);
    QFETCH(QString, cancelAtStep);
    QFETCH(QString, box);
    QFETCH(int, productsAfter);
    // The tester has lost three of its four products since its backup.
    Window w([](TesterModel &model) {
        for (int slot : {1, 2, 4})
            model.productSlots[slot].clear();
    });
    QCOMPARE(panelText(w.f, 2), QStringLiteral(" 1 of 10 Product files stored."));
    const QString dir = w.path(folder);
    if (folder == QLatin1String("plain"))
        QVERIFY(writeSeasonFolder(dir));
    else
        QVERIFY(backUpSampleTester(dir));
    // The cancel comes as the first send starts, so that send is done and the others not.
    if (!cancelAtStep.isEmpty())
        w.prompts.cancelWhen = cancelAt(cancelAtStep);
    if (folder == QLatin1String("unreadable")) {
        if (!TestAccess::whileUnreadable(dir, [&] { w.run("RestoreAction", dir, answers); }))
            QSKIP("this system has no mode that makes a folder unreadable to its owner");
    } else {
        w.run("RestoreAction", dir, answers);
    }
    QCOMPARE(w.products().size(), productsAfter);
    // What the tester holds is whole: every product is one of the backup's.
    for (const QByteArray &product : w.products())
        QVERIFY(sampleProducts().contains(product));
    const bool planned = folder == QLatin1String("backup");
    QCOMPARE(w.prompts.plans.size(), planned ? 1 : 0);
    if (planned) {
        const PlanView &plan = w.prompts.plans.constFirst();
        QCOMPARE(plan.lead,
                 QStringLiteral("Restore %1 to the KVL KV-204871:").arg(nativePath(dir)));
        QCOMPARE(plan.steps.size(), 3);
        for (const QString &step : plan.steps)
            QVERIFY2(step.startsWith(QLatin1String("send ")), qPrintable(step));
        QCOMPARE(plan.numbers, QStringLiteral("3 sends and 0 deletes. Free slots on the KVL: 9; "
                                              "new products: 3."));
        QVERIFY(plan.left.size() >= 2); // the wheat and the files of the other kinds
        QVERIFY(plan.canRun());
        if (!cancelAtStep.isEmpty())
            box =
                box.arg(plan.steps.at(0).mid(5), plan.steps.at(1).mid(5), plan.steps.at(2).mid(5));
    }
    if (box.contains(QLatin1String("%1")))
        box = box.arg(nativePath(dir));
    QCOMPARE(w.lastBox().section(QLatin1Char('\n'), 0, int(box.count(QLatin1Char('\n')))), box);
    QCOMPARE(w.writes(), productsAfter - 1);
    // The window shows the tester as it now is.
    QCOMPARE(panelText(w.f, 2),
             QStringLiteral(" %1 of 10 Product files stored.").arg(productsAfter));

    if (!cancelAtStep.isEmpty()) {
        // Running it again completes it.
        w.prompts.cancelWhen = nullptr;
        w.run("RestoreAction", dir, {kRun});
        QCOMPARE(w.products(), sampleProducts());
    }
}

void TestKvlMenu::bringInLineWithFolder_data()
{
    QTest::addColumn<QList<PlanAnswer>>("answers");
    QTest::addColumn<QString>("cancelAtStep");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<QStringList>("plans"); // each plan's steps, then its numbers or refusal
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("writes");
    const QStringList plan{"delete slot 2 (\"ΔΩΣ Barley\")",
                           "replace with barley.txt (product \"ΔΩΣ Barley\")",
                           "send rye.txt (product \"Rye 9\")",
                           "2 sends and 1 delete. Free slots on the KVL: 6; new products: 1."};
    const QStringList pruned{"delete slot 2 (\"ΔΩΣ Barley\")",
                             "replace with barley.txt (product \"ΔΩΣ Barley\")",
                             "send rye.txt (product \"Rye 9\")",
                             "delete slot 3 (\"ШИЙ Corn\")",
                             "delete slot 5 (\"Soybeans\")",
                             "2 sends and 3 deletes. Free slots on the KVL: 6; new products: 1."};
    QTest::newRow("plan, then no") << QList<PlanAnswer>{} << "" << 10 << plan << "" << 0;
    QTest::newRow("yes") << QList<PlanAnswer>{kRun} << "" << 10 << plan
                         << "The KVL KV-204871 now holds %1 as it is." << 3;
    QTest::newRow("yes, deleting what is not in the folder")
        << QList<PlanAnswer>{kPrune, kRunPruned} << "" << 10 << (plan + pruned)
        << "The KVL KV-204871 now holds %1 as it is." << 5;
    QTest::newRow("cancelled part-way")
        << QList<PlanAnswer>{kRun} << "sending barley" << 10 << plan
        << "The sync stopped after 2 of 3 steps: cancelled\n"
           "  done: delete slot 2 (\"ΔΩΣ Barley\")\n"
           "  done: replace with barley.txt (product \"ΔΩΣ Barley\")\n"
           "  not done: send rye.txt (product \"Rye 9\")\n"
           "Running Bring In Line With Folder again completes the sync."
        << 2;
    // A cancel as the old barley goes still sends the new one: a product is never
    // left deleted for a successor at hand.
    QTest::newRow("cancelled as a replaced product is deleted")
        << QList<PlanAnswer>{kRun} << "deleting slot 2" << 10 << plan
        << "The sync stopped after 2 of 3 steps: cancelled\n"
           "  done: delete slot 2 (\"ΔΩΣ Barley\")\n"
           "  done: replace with barley.txt (product \"ΔΩΣ Barley\")\n"
           "  not done: send rye.txt (product \"Rye 9\")\n"
           "Running Bring In Line With Folder again completes the sync."
        << 2;
    // Two new products and one free slot: refused, whatever the user answers, until
    // deleting what the folder lacks frees the slots.
    const QStringList tooFew{
        "delete slot 2 (\"ΔΩΣ Barley\")", "replace with barley.txt (product \"ΔΩΣ Barley\")",
        "send more0.txt (product \"Oats 2\")", "send rye.txt (product \"Rye 9\")",
        "%1 holds 2 product files the KVL lacks, and the KVL has 1 free slot and 1 product to "
        "delete: 1 slot too few. "
        "Deleting the products that are not in the folder frees their slots."};
    QTest::newRow("refused: too few slots")
        << QList<PlanAnswer>{kRun} << "" << 5 << tooFew << "" << 0;
}

void TestKvlMenu::bringInLineWithFolder()
{
    QFETCH(QList<PlanAnswer>, answers);
    QFETCH(QString, cancelAtStep);
    QFETCH(int, slotCount);
    QFETCH(QStringList, plans);
    QFETCH(QString, box);
    QFETCH(int, writes);
    TesterModel::Settings settings;
    settings.slotCount = slotCount;
    Window w({}, settings);
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(
        writeSeasonFolder(dir, slotCount < 10 ? QList<QByteArray>{kOats} : QList<QByteArray>{}));
    if (!cancelAtStep.isEmpty())
        w.prompts.cancelWhen = cancelAt(cancelAtStep);
    w.run("BringInLineAction", dir, answers);

    QStringList shown;
    for (const PlanView &plan : std::as_const(w.prompts.plans)) {
        QCOMPARE(plan.lead,
                 QStringLiteral("Bring the KVL KV-204871 in line with %1:").arg(nativePath(dir)));
        QCOMPARE(plan.pruneText,
                 QStringLiteral("Delete the products on the KVL that are not in the folder"));
        shown << plan.steps << (plan.refusal.isEmpty() ? plan.numbers : plan.refusal);
    }
    for (QString &line : plans) {
        if (line.contains(QLatin1String("%1")))
            line = line.arg(nativePath(dir));
    }
    QCOMPARE(shown, plans);
    // The words of the end, from its first line to as many as the row gives.
    QCOMPARE(w.lastBox().section(QLatin1Char('\n'), 0, int(box.count(QLatin1Char('\n')))),
             box.contains(QLatin1String("%1")) ? box.arg(nativePath(dir)) : box);
    QCOMPARE(w.writes(), writes);
    const bool pruned = std::any_of(answers.cbegin(), answers.cend(), [](const PlanAnswer &a) {
        return a.choice == PlanAnswer::Choice::Run && a.prune;
    });
    QList<QByteArray> expected{TesterModel().productSlots.at(0), newBarley(), kRye};
    if (!pruned)
        expected << TesterModel().productSlots.at(2) << TesterModel().productSlots.at(4);
    if (writes == 0)
        expected = sampleProducts();
    if (!cancelAtStep.isEmpty())
        expected.removeOne(kRye);
    QCOMPARE(w.products(), sorted(expected));

    if (!cancelAtStep.isEmpty()) {
        w.prompts.cancelWhen = nullptr;
        w.run("BringInLineAction", dir, {kRun});
        QCOMPARE(w.lastBox(), QStringLiteral("The KVL KV-204871 now holds %1 as it is.\n"
                                             "  done: send rye.txt (product \"Rye 9\")\n"
                                             "  2 files already on the KVL were left alone.")
                                  .arg(nativePath(dir)));
    }
}

void TestKvlMenu::aFileOfTheFolderThatCannotBeUsedStopsIt_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("box");
    QTest::newRow("unreadable") << "unreadable"
                                << "%1 cannot be used: Permission denied. Nothing was sent.";
    QTest::newRow("LF line endings")
        << "LF"
        << "%1 cannot be used: No file termination found.  This is an invalid or "
           "corrupt file. Nothing was sent.";
}

// A file of the folder that cannot be read or checked stops the sync before
// the plan, even with deleting what is not in the folder: its product would go.
void TestKvlMenu::aFileOfTheFolderThatCannotBeUsedStopsIt()
{
    QFETCH(QString, problem);
    QFETCH(QString, box);
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(writeSeasonFolder(dir));
    const QString rye = dir + QStringLiteral("/rye.txt");
    if (problem == QLatin1String("LF")) {
        QVERIFY(writeBytes(rye, QByteArray(kRye).replace("\r\n", "\n")));
        w.run("BringInLineAction", dir, {kRunPruned});
    } else if (!TestAccess::whileUnreadable(
                   rye, [&] { w.run("BringInLineAction", dir, {kRunPruned}); })) {
        QSKIP("this system has no mode that makes a file unreadable to its owner");
    }
    QCOMPARE(w.prompts.plans.size(), 0);
    QCOMPARE(w.lastBox(), box.arg(nativePath(rye)));
    QCOMPARE(w.writes(), 0);
}

void TestKvlMenu::engineeringModeGovernsTheTestersOwnFiles_data()
{
    QTest::addColumn<bool>("engineering");
    QTest::newRow("without Engineering Mode") << false;
    QTest::newRow("in Engineering Mode") << true;
}

void TestKvlMenu::engineeringModeGovernsTheTestersOwnFiles()
{
    QFETCH(bool, engineering);
    const QByteArray changed = "N\r\n1.000\r\n";
    // Just the normalization file of this tester differs from the backup, so it is the one file a
    // restore could have to send. Whether it does hangs on the word passed as an argument.
    Window w([&](TesterModel &model) { model.normalizationFile = changed; }, {},
             engineering ? QStringList{QStringLiteral(KVL_ENGINEERING_WORD)} : QStringList{});
    const QString dir = w.path(QStringLiteral("backup"));
    QVERIFY(backUpSampleTester(dir, true));
    w.run("RestoreAction", dir, {kRun});
    QCOMPARE(w.prompts.plans.size(), 1);
    const PlanView &plan = w.prompts.plans.constFirst();
    QCOMPARE(plan.steps.join(QLatin1Char('\n')).contains(QLatin1String("(normalization)")),
             engineering);
    // In the window's words: it has no command-line option.
    const QStringList notSent{"Normalization.txt is not sent: needs Engineering Mode.",
                              "Key.txt is not sent: needs Engineering Mode."};
    QCOMPARE(plan.notSent, engineering ? QStringList{} : notSent);
    // The content of the tester has the last word: the changed file survives without the mode and
    // is replaced by the backup's with it.
    QCOMPARE(w.tester->model->normalizationFile == changed, !engineering);
}

// A tester pulled out in the middle of a sync: the sync stops between two
// steps, says what was done, and the window shows the tester gone.
void TestKvlMenu::testerPulledOutPartWay()
{
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(writeSeasonFolder(dir));
    auto pullOut = cancelAt(QStringLiteral("sending barley"));
    w.prompts.cancelWhen = [&](const QString &what) {
        if (pullOut(what)) {
            w.tester->responder = [](const QByteArray &) { return QList<QByteArray>{}; };
            w.h.unplug(QStringLiteral("tester"));
        }
        return false;
    };
    w.run("BringInLineAction", dir, {kRun});
    const QString box = w.lastBox();
    QVERIFY2(box.startsWith(QLatin1String("The sync stopped after 1 of 3 steps: ")),
             qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("\n  done: delete slot 2 (\"ΔΩΣ Barley\")\n")),
             qPrintable(box));
    QVERIFY2(box.endsWith(
                 QLatin1String("\nRunning Bring In Line With Folder again completes the sync.")),
             qPrintable(box));
    QVERIFY(!w.f->session().isHeld());
    QCOMPARE(panelText(w.f, 0), QStringLiteral(" KVL Not Connected"));
    QVERIFY(!w.item("BringInLineAction")->isEnabled());
    QVERIFY(!w.f->terminateRequested());
}

// The tester takes the send and keeps nothing: the end check names the file
// as the comparison table does, "only in the folder".
void TestKvlMenu::aSendTheKvlDidNotKeepIsSaidInTheWindowsWords()
{
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeBytes(dir + QStringLiteral("/rye.txt"), kRye));
    w.tester->responder = [&](const QByteArray &report) {
        if (report.at(0) != 1) // a write: taken, and lost
            return QList<QByteArray>{};
        return w.tester->model->handleOutputReport(report);
    };
    w.run("BringInLineAction", dir, {kRun});
    QCOMPARE(w.lastBox(),
             QStringLiteral("The KVL does not hold %1 as it is:\n"
                            "  only in the folder  product        \"Rye 9\"  (rye.txt)")
                 .arg(nativePath(dir)));
    QCOMPARE(w.products(), sampleProducts());
}

// A tester that stops answering in the middle of a sync: what was done is said
// before the window, reading the tester again, ends the program (once that box
// is closed, no later box would stay open).
void TestKvlMenu::aKvlThatStopsAnsweringPartWay()
{
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(writeSeasonFolder(dir));
    // The rye is the last of the three steps, so the missing answers come to light in the reading
    // back and not in a later step. That is why the box says "sent, not confirmed" for it.
    auto silence = cancelAt(QStringLiteral("sending rye"));
    w.prompts.cancelWhen = [&](const QString &what) {
        if (silence(what))
            w.tester->responder = [](const QByteArray &) { return QList<QByteArray>{}; };
        return false;
    };
    w.run("BringInLineAction", dir, {kRun});
    const QStringList boxes = w.prompts.texts();
    // The order of the two boxes is the point: first the report of the sync, then the message with
    // which the window ends the program.
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.at(0).startsWith(QLatin1String("The sync stopped while reading back what the "
                                                  "KVL holds: ")),
             qPrintable(boxes.at(0)));
    QVERIFY2(boxes.at(0).contains(QLatin1String("\n  sent, not confirmed: send rye.txt")),
             qPrintable(boxes.at(0)));
    QVERIFY2(boxes.at(1).startsWith(QLatin1String("Could not allocate enough memory.")),
             qPrintable(boxes.at(1)));
    QVERIFY(w.f->terminateRequested());
}

void TestKvlMenu::anotherKvlInItsPlacePartWay_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("swapAt");
    QTest::newRow("sync") << "BringInLineAction"
                          << "sending barley";
    QTest::newRow("restore, its own files in Engineering Mode") << "RestoreAction"
                                                                << "sending Normalization";
    QTest::newRow("back up") << "BackUpAction"
                             << "product file in slot 3";
}

// The progress dialog lets the window see devices come and go between two
// steps: the KVL is pulled out and another plugged in, which the window takes.
// What was planned for or read from the first never goes to, or mixes with,
// the second.
void TestKvlMenu::anotherKvlInItsPlacePartWay()
{
    QFETCH(QString, item);
    QFETCH(QString, swapAt);
    const QByteArray changed = "N\r\n1.000\r\n";
    // Engineering Mode is on for the three rows, though the restore is the one that needs it: with
    // the changed file on the tester, the backup's normalization becomes a step to send.
    Window w([&](TesterModel &model) { model.normalizationFile = changed; }, {},
             {QStringLiteral(KVL_ENGINEERING_WORD)});
    const QString season = w.path(QStringLiteral("season"));
    const QString backup = w.path(QStringLiteral("backup"));
    QVERIFY(writeSeasonFolder(season));
    QVERIFY(backUpSampleTester(backup, true));
    const QString target = w.path(QStringLiteral("new"));
    std::shared_ptr<FakeHidDevice> other;
    auto swap = cancelAt(swapAt);
    w.prompts.cancelWhen = [&](const QString &what) {
        if (swap(what)) {
            w.h.unplug(QStringLiteral("tester"));
            other = w.h.plugTester(QStringLiteral("other"));
            // Gives the second tester a serial number of its own, the second line of its key file.
            // It is set after the plug, so the window has to read the key file later than this for
            // the check of the identity to hold.
            other->model->keyFile = "K\r\nKV-999999\r\nKVL-3\r\n";
            // The same changed file as on the first tester. If the backup's version were sent to
            // the second one by mistake, the comparison at the end would show it.
            other->model->normalizationFile = changed;
            other->written.clear();
        }
        return false;
    };
    const QString folder = item == QLatin1String("BringInLineAction") ? season
                           : item == QLatin1String("RestoreAction")   ? backup
                                                                      : target;
    w.run(qPrintable(item), folder, {kRun});
    // Shows that the swap did take place. Without it, a prefix that matches no step would leave
    // the pointer null and the lines below would follow it.
    QVERIFY(other);
    QCOMPARE(w.f->session().identity().serialNumber, QStringLiteral("KV-999999"));
    QCOMPARE(Window::writesTo(*other), 0);
    QCOMPARE(other->model->productSlots, TesterModel().productSlots);
    QCOMPARE(other->model->normalizationFile, changed);
    // For the backup this means that a folder with files of two testers is not left behind. In the
    // other rows the target was not used at all.
    QVERIFY(!QFileInfo::exists(target));
    // It stopped, as for a tester pulled out.
    QVERIFY2(w.lastBox().contains(QLatin1String("No KVL is connected.")), qPrintable(w.lastBox()));
}

void TestKvlMenu::testerGoneOrReplacedWhileThePlanIsOpen_data()
{
    QTest::addColumn<bool>("another"); // another KVL is plugged in once this one is out
    QTest::newRow("pulled out") << false;
    QTest::newRow("replaced by another KVL") << true;
}

// The plan the user runs is the one shown, for the KVL it was shown for: a
// tester that left while the plan was open is not written to, nor one that came.
void TestKvlMenu::testerGoneOrReplacedWhileThePlanIsOpen()
{
    QFETCH(bool, another);
    Window w;
    const QString dir = w.path(QStringLiteral("season"));
    QVERIFY(writeSeasonFolder(dir));
    std::shared_ptr<FakeHidDevice> other;
    // Called while the plan is shown and before its answer counts. The answer is still to run the
    // plan, so the window has to notice the change on its own.
    w.prompts.whilePlanOpen = [&](const PlanView &) {
        w.h.unplug(QStringLiteral("tester"));
        if (!another)
            return;
        // Another KVL that needs the very same steps.
        other = w.h.plugTester(QStringLiteral("other"));
        other->model->keyFile = "K\r\nKV-999999\r\nKVL-3\r\n";
        other->written.clear();
    };
    w.run("BringInLineAction", dir, {kRun});
    QCOMPARE(w.prompts.plans.size(), 1);
    QCOMPARE(w.lastBox(),
             QStringLiteral("The KVL changed after the plan was shown. Nothing was changed."));
    QCOMPARE(w.writes(), 0);
    if (another) {
        QCOMPARE(w.f->session().identity().serialNumber, QStringLiteral("KV-999999"));
        QCOMPARE(other->model->productSlots, TesterModel().productSlots);
    }
}

// The window with its real dialogs, each item once: the folder dialog, the plan
// dialog with its check box, the comparison table and the boxes, as a user answers them.
void TestKvlMenu::eachItemInTheRealWindow()
{
    FakeHidBackend backend;
    auto tester = FakeHidDevice::tester(QStringLiteral("tester"));
    backend.plug(tester, false);
    QtUserPrompts prompts;
    TMainForm form(&backend, &prompts, {});
    prompts.setParentWidget(&form);
    form.FormCreate(&form);
    form.show();
    QTemporaryDir work;
    QString folder;
    QStringList boxes;
    QStringList plans; // each plan dialog's steps and numbers
    int tableRows = -1;
    QString diff;
    bool fixedFont = false;
    const DialogDriver driver([&](QWidget *dialog) {
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            // The user types the folder's path into the name field, once the dialog
            // has settled (it lists its folders as it goes).
            const int seen = files->property("seen").toInt() + 1;
            files->setProperty("seen", seen);
            if (seen < 5)
                return false;
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(folder);
            if (files->selectedFiles().value(0) != folder)
                return false;
            QMetaObject::invokeMethod(files, "accept");
            return true;
        }
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        if (dialog->objectName() == QLatin1String("PlanDialog")) {
            plans
                << dialog->findChild<QPlainTextEdit *>(QStringLiteral("PlanSteps"))->toPlainText() +
                       QLatin1Char('\n') +
                       dialog->findChild<QLabel *>(QStringLiteral("PlanNumbers"))->text();
            // Bring In Line deletes what the folder lacks: the plan is made again, then run.
            auto *prune = dialog->findChild<QCheckBox *>(QStringLiteral("PruneCheckBox"));
            if (dialog->windowTitle().startsWith(QLatin1String("Bring")) && !prune->isChecked())
                prune->click();
            else
                dialog->findChild<QPushButton *>(QStringLiteral("RunButton"))->click();
            return true;
        }
        if (dialog->objectName() == QLatin1String("CompareDialog")) {
            tableRows =
                dialog->findChild<QTableWidget *>(QStringLiteral("CompareTable"))->rowCount();
            auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("CompareDiff"));
            diff = text->toPlainText();
            // Columns stand under one another: every letter is as wide as the next.
            const QFontMetrics metrics(text->font());
            fixedFont = metrics.horizontalAdvance(QLatin1Char('i')) ==
                        metrics.horizontalAdvance(QLatin1Char('W'));
            qobject_cast<QDialog *>(dialog)->reject();
            return true;
        }
        return false;
    });
    auto run = [&](const char *item, const QString &dir) {
        folder = dir;
        form.findChild<QAction *>(QLatin1String(item))->trigger();
    };

    const QString backup = work.filePath(QStringLiteral("backup"));
    run("BackUpAction", backup);
    QCOMPARE(
        boxes.value(0),
        QStringLiteral("Backed up 8 files of the KVL KV-204871 into %1.").arg(nativePath(backup)));

    const QString season = work.filePath(QStringLiteral("season"));
    QVERIFY(writeSeasonFolder(season));
    run("CompareAction", season);
    QCOMPARE(tableRows, 7);
    QVERIFY(diff.contains(QLatin1String("\n-13.5\n+11.0\n")));
    QVERIFY(fixedFont);

    run("BringInLineAction", season);
    QCOMPARE(plans.size(), 2);
    QVERIFY(plans.at(1).contains(QStringLiteral("delete slot 3 (\"ШИЙ Corn\")")));
    QCOMPARE(boxes.value(1).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("The KVL KV-204871 now holds %1 as it is.").arg(nativePath(season)));
    QCOMPARE(panelText(&form, 2), QStringLiteral(" 3 of 10 Product files stored."));

    run("RestoreAction", backup);
    QCOMPARE(plans.size(), 3);
    QCOMPARE(boxes.value(2).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Restored 3 files from %1.").arg(nativePath(backup)));
    // The backup's barley replaced the folder's; the folder's rye stays, as no product is deleted.
    QCOMPARE(panelText(&form, 2), QStringLiteral(" 5 of 10 Product files stored."));
    QCOMPARE(view(&form).DataViewer->Line(2), QStringLiteral("Wheat 14"));
    QCOMPARE(boxes.size(), 3);
}

QTEST_MAIN(TestKvlMenu)
#include "tst_kvlmenu.moc"
