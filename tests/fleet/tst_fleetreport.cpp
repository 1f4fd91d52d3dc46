// The fleet report from gathered rows and a fixed time: the order of the rows, the groups and
// what is stale, the ages, the days of the chart, the cap on differences, and the verbs of a
// comparison of two folders.
#include "fleet/FileSet.h"
#include "fleet/FleetOverview.h"
#include "fleet/FleetReport.h"
#include "fleet/FleetReportFormat.h"
#include "fleet/History.h"
#include "tests/support/FolderOf.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Group = FleetOverview::Group;
using Status = FleetReport::Status;
using Verb = FleetReport::Difference::Verb;

// The fixed moment that stands for "now", passed in wherever the report needs one, so the results
// don't depend on the machine's clock. Dates and times written out below are worked out from it:
// 60 seconds earlier is 07:29, 3 days earlier is 2026-12-31 07:30, 29 days earlier is 2026-12-05.
// Changing it means changing those texts too.
const QDateTime kNow(QDate(2027, 1, 3), QTime(7, 30), Qt::UTC);

// Builds a tester's row with its age given in seconds before kNow. The serial number doubles as
// the folder name, which is enough for rows that are formatted and never read from disk.
FleetReport::Row row(const QString &serial, Status status, qint64 secondsAgo)
{
    FleetReport::Row row;
    row.folder = serial;
    row.serialNumber = serial;
    row.model = QStringLiteral("KVL-3");
    row.status = status;
    // Zero means seen right now; a negative number leaves lastSeen an invalid QDateTime, which is
    // how a tester that was never seen is expressed.
    if (secondsAgo >= 0)
        row.lastSeen = kNow.addSecs(-secondsAgo);
    return row;
}

// Numbered from 1, so that the last name carries the count: grains(25) ends with "Grain 25".
// longListsAreCapped relies on this to tell whether a format kept the end of the list.
QList<FleetReport::Difference> grains(int count)
{
    QList<FleetReport::Difference> list;
    for (int i = 1; i <= count; ++i)
        list << FleetReport::Difference{Verb::Added, FileKind::Product,
                                        QStringLiteral("Grain %1").arg(i)};
    return list;
}

// The bytes of a product file, with its name on the third line. Two files of one name and
// different values are the same product with changed contents; with equal values they are no
// difference at all.
QByteArray product(const QByteArray &name, const QByteArray &value)
{
    return "P\r\n" + value + "\r\n" + name + "\r\n9.5\r\n";
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without it. The reports are mostly filled in by hand and then
// passed through FleetOverview and FleetReportFormat; the last test goes the whole way from
// recorded histories instead.
class TestFleetReport : public QObject
{
    Q_OBJECT
private slots:
    void rowsInOrderOfWhatNeedsDoing();
    void ages_data();
    void ages();
    void serialOrder_data();
    void serialOrder();
    void testersSeenPerDay();
    void longListsAreCapped();
    void differencesHaveTheirVerbs();
    void recordsAndWarnings();
    void everySightingOfTheChartsDays();
};

// The seven rows are given out of order, and come back as drifted, unreadable, stale, then in
// line, by serial number inside each group, with KV-4 before KV-10.
void TestFleetReport::rowsInOrderOfWhatNeedsDoing()
{
    FleetReport report;
    report.staleDays = 30;
    const qint64 day = 86400;
    report.rows = {row("KV-10", Status::InLine, 2 * day),
                   row("KV-3", Status::Drifted, 40 * day), // drifted before stale
                   row("KV-7", Status::InLine, -1),        // never seen: stale
                   row("KV-2", Status::InLine, 31 * day),
                   row("KV-20", Status::Unreadable, day),
                   row("KV-11", Status::Drifted, 0),
                   row("KV-4", Status::InLine, 30 * day)}; // 30 days exactly: not yet stale
    const FleetOverview overview(report, kNow);
    QStringList order;
    QList<bool> stale;
    for (const FleetOverview::Line &line : overview.lines()) {
        order << line.row->serialNumber;
        stale << line.stale;
    }
    QCOMPARE(order, (QStringList{"KV-3", "KV-11", "KV-20", "KV-2", "KV-7", "KV-4", "KV-10"}));
    // The stale flag is separate from the group. KV-3, last seen 40 days ago, has the flag but is
    // listed and counted as drifted, so three flags are set while the stale group counts only two.
    QCOMPARE(stale, (QList<bool>{true, false, false, true, true, false, false}));
    QCOMPARE(overview.count(Group::Drifted), 2);
    QCOMPARE(overview.count(Group::Unreadable), 1);
    QCOMPARE(overview.count(Group::Stale), 2);
    QCOMPARE(overview.count(Group::InLine), 2);
    QCOMPARE(FleetReportFormat::summary(overview),
             QStringLiteral("7 testers: 2 in line, 2 drifted, 2 stale, 1 unreadable"));

    // Every format has that order; the summary bar's parts add up to the fleet.
    const QList<QByteArray> csv = FleetReportFormat::csv(report, kNow).split('\n');
    const QJsonArray json =
        QJsonDocument::fromJson(FleetReportFormat::json(report, kNow))[QStringLiteral("testers")]
            .toArray();
    const QString html = QString::fromUtf8(FleetReportFormat::html(report, kNow));
    QStringList htmlOrder;
    for (const QRegularExpressionMatch &match :
         QRegularExpression(QStringLiteral("<tr class=\"tester\" data-serial=\"([^\"]*)\""))
             .globalMatch(html))
        htmlOrder << match.captured(1);
    QCOMPARE(htmlOrder, order);
    QCOMPARE(json.size(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QVERIFY2(csv.at(i + 1).startsWith(order.at(i).toUtf8() + ','), csv.at(i + 1));
        QCOMPARE(json.at(i)[QStringLiteral("serialNumber")].toString(), order.at(i));
        QCOMPARE(json.at(i)[QStringLiteral("stale")].toBool(), stale.at(i));
    }
    int width = 0;
    for (const QRegularExpressionMatch &match :
         QRegularExpression(QStringLiteral("<rect class=\"part\"[^>]* width=\"(\\d+)\""))
             .globalMatch(html))
        width += match.captured(1).toInt();
    // The widths are whole numbers and must still fill the bar exactly. With 2, 2, 2 and 1 of 7
    // testers, rounding each share by itself would give 286 * 3 + 143 = 1001, and cutting each off
    // 285 * 3 + 142 = 997.
    QCOMPARE(width, 1000);

    // Without a number of days nothing is stale, never seen or not.
    report.staleDays = 0;
    const FleetOverview fresh(report, kNow);
    QCOMPARE(fresh.count(Group::Stale), 0);
    // KV-2 and KV-7 fall back from stale to in line and join KV-4 and KV-10; the drifted and
    // unreadable testers stay where they were.
    QCOMPARE(fresh.count(Group::InLine), 4);
    // A tester that was compared with nothing gets a part of its own at the end of the summary.
    // The summary of the first seven rows had no such part, whereas "0 stale" is written even when
    // it is zero.
    report.rows << row("KV-5", Status::Unchecked, 0);
    QCOMPARE(FleetReportFormat::summary(FleetOverview(report, kNow)),
             QStringLiteral("8 testers: 4 in line, 2 drifted, 0 stale, 1 unreadable, "
                            "1 not compared"));
}

// Most rows sit at a change of unit or just before it: minutes begin at 60 seconds, hours at 3600,
// days only at 48 hours and months at 60 days. Amounts are rounded down, so 172799 seconds, one
// short of 2 days, are 47 hours.
void TestFleetReport::ages_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("age");
    const qint64 day = 86400;
    QTest::newRow("now") << qint64(0) << "just now";
    QTest::newRow("59 s") << qint64(59) << "just now";
    QTest::newRow("1 min") << qint64(60) << "1 minute ago";
    QTest::newRow("59 min") << qint64(3599) << "59 minutes ago";
    QTest::newRow("1 h") << qint64(3600) << "1 hour ago";
    QTest::newRow("47 h") << 2 * day - 1 << "47 hours ago";
    QTest::newRow("2 days") << 2 * day << "2 days ago";
    QTest::newRow("59 days") << 59 * day + 100 << "59 days ago";
    QTest::newRow("60 days") << 60 * day << "2 months ago";
    QTest::newRow("800 days") << 800 * day << "2 years ago";
    // A negative number of seconds puts the sighting after now, as when a station's clock runs
    // ahead. Less than a minute of that still reads "just now".
    QTest::newRow("clock ahead") << qint64(-7200) << "in 2 hours";
    QTest::newRow("a little ahead") << qint64(-30) << "just now";
}

void TestFleetReport::ages()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, age);
    QCOMPARE(FleetOverview::age(kNow.addSecs(-secondsAgo), kNow), age);
}

// In each row the first serial number must sort before the second. Digits are compared as a
// number: character by character, KV-10 would come before KV-2.
void TestFleetReport::serialOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("number") << "KV-2"
                            << "KV-10";
    QTest::newRow("zeros") << "KV-007"
                           << "KV-10";
    QTest::newRow("prefix") << "KV"
                            << "KV-1";
    QTest::newRow("letters") << "KV-9a"
                             << "KV-9b";
    // Equal as numbers, but different serial numbers: they still need a fixed order, so the one
    // with the leading zero goes first.
    QTest::newRow("same number, zeros") << "KV-01"
                                        << "KV-1";
    // Twenty digits are more than a 64-bit integer can hold (its largest unsigned value is about
    // 1.8 * 10^19), so the comparison has to work without converting to one.
    QTest::newRow("long numbers") << "KV-99999999999999999998"
                                  << "KV-99999999999999999999";
}

// Besides the order itself, this checks what a sort demands of its comparison: never true both
// ways round, and false for a value against itself.
void TestFleetReport::serialOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(FleetOverview::serialBefore(first, second));
    QVERIFY(!FleetOverview::serialBefore(second, first));
    QVERIFY(!FleetOverview::serialBefore(first, first));
}

void TestFleetReport::testersSeenPerDay()
{
    FleetReport report;
    // Five past midnight UTC, more than seven hours before kNow but on the same UTC day, which is
    // what the chart counts by.
    const QDateTime today(kNow.date(), QTime(0, 5), Qt::UTC);
    report.seen = {
        {"KV-1", kNow},
        {"KV-1", today}, // the same tester the same day: once
        {"KV-2", today},
        {"KV-1", kNow.addDays(-29)}, // the chart's first day
        {"KV-3", kNow.addDays(-30)}, // before it
        {"KV-3", kNow.addDays(1)},   // a clock ahead, on a day still to come
        // 01:00 on the 2nd at UTC+3 is the 1st, 22:00 UTC.
        {"KV-4", QDateTime(QDate(2027, 1, 2), QTime(1, 0), Qt::OffsetFromUTC, 3 * 3600)}};
    const FleetOverview overview(report, kNow);
    // Index 0 is the chart's first day and index 29 is today, so a sighting n days ago lands at 29
    // - n. KV-1 and KV-2 make the 2 of today, KV-4 counts on 1 January at index 27, and KV-1 again
    // on the first day. The two KV-3 sightings fall outside on either side and must not be added
    // to the nearest day.
    QList<int> expected(FleetOverview::chartDays, 0);
    expected[29] = 2;
    expected[27] = 1;
    expected[0] = 1;
    QCOMPARE(overview.seenPerDay(), expected);
    QCOMPARE(overview.firstDay(), QDate(2026, 12, 5));

    const QString html = QString::fromUtf8(FleetReportFormat::html(report, kNow));
    QStringList days;
    for (const QRegularExpressionMatch &match :
         QRegularExpression(
             QStringLiteral("<rect class=\"day\" data-day=\"([^\"]*)\" data-testers=\"(\\d+)\""))
             .globalMatch(html))
        days << match.captured(1) + QLatin1Char('=') + match.captured(2);
    // Days on which no tester was seen have their bar too, with a count of 0; that is why
    // positions in this list match the indexes of seenPerDay().
    QCOMPARE(days.size(), FleetOverview::chartDays);
    QCOMPARE(days.first(), QStringLiteral("2026-12-05=1"));
    QCOMPARE(days.at(27), QStringLiteral("2027-01-01=1"));
    QCOMPARE(days.last(), QStringLiteral("2027-01-03=2"));
    const QJsonArray json =
        QJsonDocument::fromJson(FleetReportFormat::json(report, kNow))[QStringLiteral("seenPerDay")]
            .toArray();
    QCOMPARE(json.size(), FleetOverview::chartDays);
    QCOMPARE(json.last().toObject(),
             (QJsonObject{{QStringLiteral("day"), QStringLiteral("2027-01-03")},
                          {QStringLiteral("testers"), 2}}));
    // Nothing for the page to fetch or run.
    QVERIFY(!html.contains(QLatin1String("<script")) && !html.contains(QLatin1String("http")));
}

// Text and HTML name at most ten differences of a tester. The cases are a list of exactly ten,
// which needs no remark, one of eleven, the shortest that is cut, and one of 25, which leaves 25 -
// 10 = 15 unnamed.
void TestFleetReport::longListsAreCapped()
{
    struct Case
    {
        int differences;
        const char *more; // what text and HTML add, or nothing
    };
    for (const Case &c : {Case{10, nullptr}, Case{11, "and 1 more"}, Case{25, "and 15 more"}}) {
        FleetReport report;
        report.reference = QStringLiteral("season/");
        FleetReport::Row drifted = row("KV-1", Status::Drifted, 60);
        drifted.differences = grains(c.differences);
        report.rows = {drifted};
        const QByteArray text = FleetReportFormat::text(report, kNow);
        const QByteArray html = FleetReportFormat::html(report, kNow);
        const QByteArray csv = FleetReportFormat::csv(report, kNow);
        const QJsonArray json = QJsonDocument::fromJson(FleetReportFormat::json(
            report, kNow))[QStringLiteral("testers")][0][QStringLiteral("differences")]
                                    .toArray();
        const QByteArray tag = QByteArray::number(c.differences);
        QCOMPARE(text.count(" added"), qMin(c.differences, 10));
        QCOMPARE(html.count("<li class=\"difference\">"), qMin(c.differences, 10));
        // A null "more" turns the check round: the word must then not appear anywhere in the
        // output.
        QVERIFY2(c.more ? text.contains(QByteArray(", ") + c.more + '\n') : !text.contains("more"),
                 text);
        QVERIFY2(c.more ? html.contains(QByteArray("<li class=\"more\">") + c.more + "</li>")
                        : !html.contains("class=\"more\""),
                 tag);
        // CSV and JSON keep every name.
        QCOMPARE(csv.count(" added"), c.differences);
        // The phrase holds quotation marks, and inside a quoted CSV field each of them is doubled.
        // Looking for the last name, such as "Grain 25", shows that the end of the list is there.
        QVERIFY(csv.contains("\"\"Grain " + tag + "\"\" added") && !csv.contains("more"));
        QCOMPARE(json.size(), c.differences);
        QCOMPARE(json.last().toObject(),
                 (QJsonObject{{QStringLiteral("verb"), QStringLiteral("added")},
                              {QStringLiteral("kind"), QStringLiteral("product")},
                              {QStringLiteral("name"), QStringLiteral("Grain ") + tag}}));
        // The age beside each time.
        QVERIFY2(text.contains("seen 2027-01-03 07:29 UTC (1 minute ago)"), text);
        QVERIFY(html.contains("07:29 UTC</span> <span class=\"age\" style=\"white-space:nowrap;"
                              "color:#555\">1 minute ago</span>"));
    }
}

// The verbs are told from the tester's side: added is a product that only the tester has, removed
// one that only the reference has. Rye is equal in both folders and gives no entry.
void TestFleetReport::differencesHaveTheirVerbs()
{
    QTemporaryDir testerDir;
    QTemporaryDir referenceDir;
    const FileSet tester = folderOf(testerDir, {{"wheat.txt", product("Wheat 14", "1")},
                                                {"oats.txt", product("Oats", "1")},
                                                {"rye.txt", product("Rye", "1")},
                                                {"english.txt", "L\r\nEnglish \r\nMoisture\r\n"}});
    const FileSet reference = folderOf(referenceDir, {{"wheat.txt", product("Wheat 14", "2")},
                                                      {"rye.txt", product("Rye", "1")},
                                                      {"barley.txt", product("Barley", "1")}});
    using Difference = FleetReport::Difference;
    QList<Difference> found = FleetReport::differences(tester, reference);
    // Sorted by name here so that the expected list doesn't depend on the order in which
    // differences are found.
    std::sort(found.begin(), found.end(),
              [](const Difference &a, const Difference &b) { return a.name < b.name; });
    // The language counts only against a reference that holds one.
    QCOMPARE(found, (QList<Difference>{{Verb::Removed, FileKind::Product, "Barley"},
                                       {Verb::Added, FileKind::Product, "Oats"},
                                       {Verb::Changed, FileKind::Product, "Wheat 14"}}));
    QStringList phrases;
    for (const Difference &difference : std::as_const(found))
        phrases << FleetReport::describe(difference);
    QCOMPARE(phrases,
             (QStringList{"\"Barley\" removed", "\"Oats\" added", "\"Wheat 14\" changed"}));

    QTemporaryDir germanDir;
    // The products equal the tester's, so the language is the only difference left. It is reported
    // without a name, and described without quotation marks.
    const FileSet german = folderOf(germanDir, {{"wheat.txt", product("Wheat 14", "1")},
                                                {"oats.txt", product("Oats", "1")},
                                                {"rye.txt", product("Rye", "1")},
                                                {"deutsch.txt", "L\r\nDeutsch \r\nFeuchte\r\n"}});
    const QList<Difference> language = FleetReport::differences(tester, german);
    QCOMPARE(language, (QList<Difference>{{Verb::Changed, FileKind::Language, QString()}}));
    QCOMPARE(FleetReport::describe(language.first()), QStringLiteral("language changed"));

    // Two files of the reference for one name: no sync could take it, whatever the tester has;
    // the first stands beside the tester's.
    QTemporaryDir twiceDir;
    // Products are paired by the name inside the file, so rye-2.txt is a second "Rye". The
    // tester's Rye equals rye.txt, yet Changed is expected as well: the file compared is
    // rye-2.txt, with value 2, since "-" sorts before ".". The reference holds no language, so the
    // tester's English is not reported.
    const FileSet twice = folderOf(twiceDir, {{"wheat.txt", product("Wheat 14", "1")},
                                              {"oats.txt", product("Oats", "1")},
                                              {"rye.txt", product("Rye", "1")},
                                              {"rye-2.txt", product("Rye", "2")}});
    const QList<Difference> doubled = FleetReport::differences(tester, twice);
    QCOMPARE(doubled, (QList<Difference>{{Verb::Changed, FileKind::Product, "Rye"},
                                         {Verb::TwiceInReference, FileKind::Product, "Rye"}}));
    QCOMPARE(FleetReport::describe(doubled.last()),
             QStringLiteral("\"Rye\" twice in the reference"));
    // And two slots of the tester for one name: a sync would delete one.
    const QList<Difference> onTester = FleetReport::differences(twice, reference);
    // Only this entry is looked for, because the two folders differ in other products too.
    QVERIFY2(onTester.contains(Difference{Verb::TwiceOnTester, FileKind::Product, "Rye"}),
             qPrintable(FleetReport::describe(onTester.last())));
}

// The record restore --at takes beside the last change, and the records passed over.
void TestFleetReport::recordsAndWarnings()
{
    FleetReport report;
    FleetReport::Row tester = row("KV-1", Status::Unchecked, 3 * 86400);
    tester.lastChange = tester.lastSeen;
    tester.lastChangeWhat = QStringLiteral("\"Oats\" added");
    // A full hash of 40 digits. Text and HTML shorten it to the first 12, while CSV and JSON keep
    // it whole for other programs to use.
    tester.lastChangeCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    tester.lastChangeStation = QStringLiteral("Station B");
    report.rows = {tester};
    // The angle brackets are there for the HTML page, which must escape them; JSON gives the
    // warning back unchanged.
    report.warnings = {QStringLiteral("Station <C>: a record of KV-4 is not a backup")};

    const QByteArray text = FleetReportFormat::text(report, kNow);
    // The two spaces after the twelfth digit are part of the check: with a longer hash the text
    // would not match.
    QVERIFY2(text.contains("changed 2026-12-31 07:30 UTC (3 days ago) at 0123456789ab  "), text);
    const QList<QByteArray> csv = FleetReportFormat::csv(report, kNow).split('\n');
    // The CSV lines end in CR LF, and splitting at the line feed leaves the carriage return on
    // each of them.
    QVERIFY2(csv.at(0).endsWith(",stale,change commit\r"), csv.at(0));
    // The change commit is the last column and the stale column before it stays empty for this
    // tester. The quoted field at the start is the phrase "Oats" added, with its own quotation
    // marks doubled.
    QVERIFY2(csv.at(1).endsWith(",\"\"\"Oats\"\" added\",0,not compared,,,"
                                "0123456789abcdef0123456789abcdef01234567\r"),
             csv.at(1));
    const QJsonObject json =
        QJsonDocument::fromJson(FleetReportFormat::json(report, kNow)).object();
    QCOMPARE(json[QStringLiteral("warnings")].toArray(), QJsonArray{report.warnings.first()});
    QCOMPARE(json[QStringLiteral("testers")][0][QStringLiteral("lastChangeCommit")].toString(),
             tester.lastChangeCommit);
    const QByteArray html = FleetReportFormat::html(report, kNow);
    QVERIFY2(html.contains("<small>&quot;Oats&quot; added (0123456789ab)</small>"), html);
    QVERIFY(html.contains("<li>Station &lt;C&gt;: a record of KV-4 is not a backup</li>"));
}

// The chart from a history: a tester seen on many days without a change counts on each of
// them, at every station that saw it, and only once a day.
void TestFleetReport::everySightingOfTheChartsDays()
{
    // The histories are git repositories, so without a git program there is nothing to test.
    if (GitRunner::program().isEmpty())
        QSKIP("no git program here");
    // Keeps git from reading the machine's system-wide configuration, which could change how its
    // commands behave here. The git processes started from now on inherit it.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray product = "P\r\n55\r\nRye 4\r\n9.5\r\n";
    const QString backup = dir.filePath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(backup));
    QFile file(backup + QStringLiteral("/Rye-4-slot1.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(product) == product.size());
    // Closing writes out the buffered bytes, so the file is complete on disk before a history
    // records the folder.
    file.close();
    // The manifest describes the one file of the folder, with its hash taken from the same bytes
    // that were written.
    Manifest manifest;
    manifest.serialNumber = QStringLiteral("KV-1");
    manifest.model = QStringLiteral("KVL-3");
    manifest.slotCount = 10;
    manifest.files = {{QStringLiteral("Rye-4-slot1.txt"), FileKind::Product, 1,
                       QByteArrayLiteral("Rye 4"), Manifest::sha256Of(product)}};

    // Two stations that share a remote's records, as a fetch would bring them.
    const QDateTime today(QDateTime::currentDateTimeUtc().date(), QTime(12, 0), Qt::UTC);
    Outcome<History> a = History::open(dir.filePath(QStringLiteral("a")));
    QVERIFY2(a, qPrintable(a.failure().describe()));
    // First backup 40 days ago, before the chart; seen, unchanged, 20, 12 and 5 days ago (twice
    // that day), and today.
    for (const int daysAgo : {40, 20, 12, 5, 5, 0}) {
        // Each record is made under the history's lock, which is given back before the next one,
        // as separate runs of the program would do.
        QVERIFY(!a->lock(5000).failed());
        // The backup and manifest stay the same, so the records after the first hold no change,
        // only that the tester was seen. The two for 5 days ago have the same time.
        const auto recorded = a->record(backup, manifest, today.addDays(-daysAgo).addSecs(daysAgo));
        QVERIFY2(recorded, qPrintable(recorded.failure().describe()));
        a->unlock();
    }
    Outcome<History> b = History::open(dir.filePath(QStringLiteral("b")));
    QVERIFY(b);
    QVERIFY(!b->lock(5000).failed());
    // Eight days ago is a day that station a never recorded, so it can reach the chart only
    // through the fetch below.
    QVERIFY(b->record(backup, manifest, today.addDays(-8)));
    b->unlock();
    GitRunner git(a->root());
    // Copies b's sightings into a's repository under remote-sightings/b, apart from a's own, so
    // neither station's records overwrite the other's.
    QVERIFY(git.run({QStringLiteral("fetch"), QStringLiteral("-q"), b->root(),
                     QStringLiteral("refs/kvl/sightings/*:refs/kvl/remote-sightings/b/*")})
                .ok());

    const Outcome<FleetReport> report = FleetReport::make(*a, QString(), 0);
    QVERIFY(report);
    const FleetOverview overview(*report, today);
    // The positions count back from today: 8 days ago is 29 - 8 = 21, and 20 days ago is 9. The
    // first backup, 40 days ago, would be at -11 and is left out.
    QList<int> expected(FleetOverview::chartDays, 0);
    for (const int daysAgo : {20, 12, 8, 5, 0})
        expected[FleetOverview::chartDays - 1 - daysAgo] = 1;
    QCOMPARE(overview.seenPerDay(), expected);
}

// Supplies main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFleetReport)
#include "tst_fleetreport.moc"
