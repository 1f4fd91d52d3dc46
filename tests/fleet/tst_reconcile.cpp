// Comparing a tester with a folder and syncing it, on the fake bus with a
// simulated tester: the plans, and a sync cut off at every report and run again.
#include "fleet/SyncPipeline.h"
#include "tester/ReportProtocol.h"
#include "tests/support/FolderOf.h"
#include "tests/support/HeldTester.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name identifies a product and the value makes its text differ: product("Wheat 14", "13")
// gives P, 13, Wheat 14 and 9.5 on four lines. Equal arguments give equal bytes.
QByteArray product(const QByteArray &name, const QByteArray &value = "1")
{
    return "P\r\n" + value + "\r\n" + name + "\r\n9.5\r\n";
}

// A simulated tester (its sample files: four products in slots 1, 2, 3 and 5),
// held by a link.
struct Bench : HeldTester
{
    // settings() is static because it runs before the base is constructed. hold() follows at once,
    // so a test can use the link as soon as it has a Bench.
    explicit Bench(int slotCount = 10) : HeldTester(settings(slotCount)) { hold(); }
    static TesterModel::Settings settings(int slotCount)
    {
        TesterModel::Settings settings;
        settings.slotCount = slotCount;
        return settings;
    }
    // Gives names in slot order and skips empty slots. Duplicates stay in the list, which the
    // cut-off test needs to detect a product held twice.
    QList<QByteArray> names() const
    {
        QList<QByteArray> result;
        for (const QByteArray &file : tester->model->productSlots) {
            if (!file.isEmpty())
                result << TesterModel::productName(file);
        }
        return result;
    }
    // Counts the reports whose first byte is not 1, over the whole life of the bench, so a later
    // check has to compare with an earlier count. A delete starts with 1 and is not included.
    int writes() const
    {
        int count = 0;
        for (const QByteArray &report : tester->written)
            count += report.at(0) != 1 ? 1 : 0;
        return count;
    }
};

// Products are read as well, although only the language kind is listed.
const QList<FileKind> kKinds{FileKind::Language};

} // namespace

class TestReconcile : public QObject
{
    Q_OBJECT
private slots:
    void compareNamesEveryStatus();
    void planReplacesAndPrunesInOrder();
    void tooFewSlotsIsToldBeforeAnything();
    void syncCutOffAnywhereIsCompletedByTheNext_data();
    void syncCutOffAnywhereIsCompletedByTheNext();
};

void TestReconcile::compareNamesEveryStatus()
{
    Bench bench;
    // Index 3 is slot 4, the gap in the sample files, so no sample is lost. The value 99 keeps the
    // text different from the first Wheat 14.
    bench.tester->model->productSlots[3] = product("Wheat 14", "99"); // a second Wheat 14
    const TesterFiles tester = TesterFiles::read(bench.link, kKinds);
    QCOMPARE(tester.error, TesterLink::Error::None);
    QTemporaryDir dir;
    // Barley is copied from the tester's slot 2 and must compare as the same. Corn shares only its
    // name with the tester's file, and Oats 3 is not on the tester at all.
    const FileSet folder = folderOf(dir, {{"barley.txt", bench.tester->model->productSlots.at(1)},
                                          {"corn.txt", product("$Q$Y$T Corn", "7")},
                                          {"oats.txt", product("Oats 3")}});

    // Each name keeps a list, so the two Wheat 14 entries do not overwrite each other and their
    // order can be checked.
    QMap<QByteArray, QList<FileStatus>> byName;
    for (const FileComparison &entry : compareSets(tester.set, folder, {}))
        byName[entry.kind == FileKind::Product ? entry.nameLine : QByteArray("language")]
            << entry.status;
    QCOMPARE(byName.value("$A$G$E Barley"), QList<FileStatus>{FileStatus::Same});
    QCOMPARE(byName.value("$Q$Y$T Corn"), QList<FileStatus>{FileStatus::Differs});
    QCOMPARE(byName.value("Oats 3"), QList<FileStatus>{FileStatus::OnlyInFolder});
    QCOMPARE(byName.value("Soybeans"), QList<FileStatus>{FileStatus::OnlyOnTester});
    QCOMPARE(byName.value("Wheat 14"),
             (QList<FileStatus>{FileStatus::OnlyOnTester, FileStatus::Duplicate}));
    QCOMPARE(byName.value("language"), QList<FileStatus>{FileStatus::OnlyOnTester});
}

void TestReconcile::planReplacesAndPrunesInOrder()
{
    // A full tester: each delete that makes room comes right before its send.
    Bench bench(5);
    // Rye fills the one gap, so all five slots are taken and no send can go ahead of a delete.
    bench.tester->model->productSlots[3] = product("Rye");
    const TesterFiles tester = TesterFiles::read(bench.link, kKinds);
    QCOMPARE(tester.state.listing.freeSlots, 0);
    QTemporaryDir dir;
    const FileSet folder = folderOf(dir, {{"a-wheat.txt", product("Wheat 14", "13")},
                                          {"b-oats.txt", product("Oats 3")},
                                          {"c-spelt.txt", product("Spelt")}});
    SyncOptions options;
    options.prune = true;
    const SyncPlan plan = planSync(tester, folder, options);
    QStringList steps;
    // A step's file is used only for a send, and its slot only for a delete.
    for (const SyncStep &step : plan.steps)
        steps << (step.action == SyncStep::Action::Delete
                      ? QStringLiteral("delete %1").arg(step.slot)
                      : QStringLiteral("send ") + step.file->file);
    // Wheat 14 is replaced in slot 1. Slots 2 and 3 hold products absent from the folder and are
    // emptied just in time for Oats 3 and Spelt. Slots 4 and 5 are not needed for a send, so they
    // are pruned last.
    QCOMPARE(steps, (QStringList{"delete 1", "send a-wheat.txt", "delete 2", "send b-oats.txt",
                                 "delete 3", "send c-spelt.txt", "delete 4", "delete 5"}));
    QVERIFY(plan.fits());

    // Without prune the same folder needs two slots the tester does not have.
    const SyncPlan kept = planSync(tester, folder, {});
    QVERIFY(!kept.fits());
    // Wheat 14 reuses the slot its old text gives up. Oats 3 and Spelt are new and no slot is
    // free, so the plan is two short.
    QCOMPARE(kept.shortBy, 2);
    QCOMPARE(kept.newProducts, 2);
}

void TestReconcile::tooFewSlotsIsToldBeforeAnything()
{
    Bench bench(4);
    // This takes the last of the four slots, and without prune nothing may be deleted to make room
    // for Oats 3.
    bench.tester->model->productSlots[3] = product("Rye");
    const TesterFiles tester = TesterFiles::read(bench.link, kKinds);
    QTemporaryDir dir;
    const FileSet folder = folderOf(dir, {{"oats.txt", product("Oats 3")}});
    const SyncPlan plan = planSync(tester, folder, {});
    QVERIFY(!plan.fits());
    QCOMPARE(plan.freeSlots, 0);
    // Reading and planning alone must not send the tester a file.
    QCOMPARE(bench.writes(), 0);
}

void TestReconcile::syncCutOffAnywhereIsCompletedByTheNext_data()
{
    // The last rows lie beyond the length of a sync, so they also cover a run that is not cut. If
    // a sync comes to need more reports, the upper bound has to grow with it.
    QTest::addColumn<int>("cutAfter");
    // The read, the plan's steps and the read back take about 36 reports.
    for (int cut = 0; cut <= 40; ++cut)
        QTest::addRow("after %d reports", cut) << cut;
}

void TestReconcile::syncCutOffAnywhereIsCompletedByTheNext()
{
    QFETCH(int, cutAfter);
    // Six slots hold the four sample products and leave two free. The folder replaces Wheat 14,
    // adds two products and a language, and prune removes the other three samples.
    Bench bench(6);
    QTemporaryDir dir;
    const FileSet folder = folderOf(dir, {{"wheat.txt", product("Wheat 14", "13")},
                                          {"oats.txt", product("Oats 3")},
                                          {"rye.txt", product("Rye")},
                                          {"english.txt", "L\r\nDeutsch \r\nFeuchte\r\n"}});
    PipelineOptions options;
    options.prune = true;
    // The steps the tester took before it went: a delete or a write it handled.
    int taken = 0;
    bench.cutAfter(cutAfter);
    // Copied after cutAfter(), so the wrapper below passes reports to the responder as the cut
    // left it.
    const auto cutResponder = bench.tester->responder;
    // pluggedIn is checked after the report is handled, so a report during which the tester goes
    // away is not counted. The count is of reports, not steps, hence the "at most" comparison
    // below.
    bench.tester->responder = [&](const QByteArray &report) {
        const QList<QByteArray> replies = cutResponder(report);
        if (bench.tester->pluggedIn &&
            (report.at(0) != 1 || quint8(report.at(1)) == ReportProtocol::DeleteProduct))
            ++taken;
        return replies;
    };
    const PipelineResult cut = runSyncPipeline(bench.link, folder, dir.path(), options);
    // A product is never held twice, not even part-way, and no step is said done
    // that the tester did not take.
    const QList<QByteArray> partWay = bench.names();
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    QCOMPARE(QSet<QByteArray>(partWay.cbegin(), partWay.cend()).size(), partWay.size());
    QVERIFY2(cut.done <= taken,
             qPrintable(QStringLiteral("%1 done, %2 taken").arg(cut.done).arg(taken)));
    // A late cut may let the sync finish; otherwise the failure has to be one of these two kinds.
    if (!cut.ok())
        QVERIFY(cut.failure.what == Failure::What::Exchange ||
                cut.failure.what == Failure::What::Stopped);

    // The same bench goes on, so the second run has to start from whatever the first one left.
    bench.replug();
    const PipelineResult again = runSyncPipeline(bench.link, folder, dir.path(), options);
    QVERIFY2(again.ok(), qPrintable(again.failure.describe()));
    QVERIFY(again.differing.isEmpty());
    QList<QByteArray> names = bench.names();
    // The slot a product ends up in can depend on where the cut fell, so the names are compared
    // without regard to slots.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QList<QByteArray>{"Oats 3", "Rye", "Wheat 14"}));
    QCOMPARE(bench.tester->model->languageFile, QByteArray("L\r\nDeutsch \r\nFeuchte\r\n"));

    // A third sync finds nothing to do and writes nothing.
    const int writes = bench.writes();
    const PipelineResult third = runSyncPipeline(bench.link, folder, dir.path(), options);
    QVERIFY(third.ok());
    // This looks at the plan itself and so complements the count below, which does not include
    // deletes.
    QVERIFY(third.plan.writesNothing());
    QCOMPARE(bench.writes(), writes);
}

QTEST_GUILESS_MAIN(TestReconcile)
#include "tst_reconcile.moc"
