/*
 * Renders a fleet report as plain text, CSV, JSON or a single HTML page. Each of the four builds
 * its own FleetOverview from the report and `now`, then walks its lines, so all of them agree on
 * order, groups and counts. Small helpers above them shape times, names, differences and colours;
 * the HTML page also draws two inline SVG charts from the overview's counts. CSV and HTML have
 * their own escaping, and texts that come from records or settings must pass through it exactly
 * once on their way into the output.
 */
#include "fleet/FleetReportFormat.h"

#include "files/KindWords.h"
#include "fleet/FleetOverview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

using Group = FleetOverview::Group;
using Line = FleetOverview::Line;

// For people: minutes are precise enough, and the quotes in the format make UTC literal text. An
// invalid time gives an empty string, so callers that want "never" must test for it first.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))
                          : QString();
}

// For programs: ISO 8601 in UTC, as in "2024-05-03T14:07:00Z", and empty for an invalid time.
QString isoText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

// The same fallback that FleetOverview sorts by. If the two differed, the rows would seem out of
// order.
QString shownName(const FleetReport::Row &row)
{
    return row.serialNumber.isEmpty() ? row.folder : row.serialNumber;
}

// The record's commit as short as people type it for restore --at.
QString shortCommit(const FleetReport::Row &row)
{
    // A commit of 12 characters or fewer comes back whole. CSV and JSON give the full commit
    // instead.
    return row.lastChangeCommit.left(12);
}

// The differences as phrases; with `capped`, the first few and "and N more".
QStringList differenceTexts(const FleetReport::Row &row, bool capped)
{
    QStringList texts;
    // When capped, the list can be one entry longer than the cap: with a cap of 5, eight
    // differences give five phrases and "and 3 more".
    const qsizetype shown =
        capped ? std::min<qsizetype>(row.differences.size(), FleetReportFormat::shownDifferences)
               : row.differences.size();
    for (qsizetype i = 0; i < shown; ++i)
        texts << FleetReport::describe(row.differences.at(i));
    if (shown < row.differences.size())
        texts << QStringLiteral("and %1 more").arg(row.differences.size() - shown);
    return texts;
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes. A field with a
// comma, a quote or a line break is wrapped and its quotes doubled: the difference "Wheat 14"
// removed, which has quotes around the name, becomes """Wheat 14"" removed".
QString csvField(QString text)
{
    // A spreadsheet reads a leading "=", "+", "-" or "@" as a formula: not from a tester's name.
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

// The bar, the legend, the row edges and the status words all take their colours from here, so one
// colour means the same thing all over the page.
const char *groupColour(Group group)
{
    switch (group) {
    case Group::Drifted:
        return "#b3261e";
    case Group::Unreadable:
        return "#6f3f9a";
    case Group::Stale:
        return "#c98a00";
    case Group::InLine:
        return "#1e7b34";
    case Group::Unchecked:
        break;
    }
    return "#8a8a8a";
}

// A status knows nothing of staleness: an in-line tester not seen for long has its status word in
// the in-line colour, while its row edge has the stale one.
const char *statusColour(FleetReport::Status status)
{
    switch (status) {
    case FleetReport::Status::InLine:
        return groupColour(Group::InLine);
    case FleetReport::Status::Drifted:
        return groupColour(Group::Drifted);
    case FleetReport::Status::Unreadable:
        return groupColour(Group::Unreadable);
    case FleetReport::Status::Unchecked:
        break;
    }
    return groupColour(Group::Unchecked);
}

// The groups a summary names: these three always, the others when a tester is in one.
QList<Group> summaryGroups(const FleetOverview &overview)
{
    // The same groups in the same order as in summary(), so legend and sentence read alike.
    QList<Group> groups{Group::InLine, Group::Drifted, Group::Stale};
    for (const Group group : {Group::Unreadable, Group::Unchecked}) {
        if (overview.count(group) > 0)
            groups << group;
    }
    return groups;
}

// A bar as wide as the page, one part per group in the order of the rows.
QString summaryBar(const FleetOverview &overview)
{
    const qsizetype total = overview.lines().size();
    // The drawing is 1000 units wide whatever the page's width. Without preserveAspectRatio="none"
    // it would keep its proportions and not stretch to fill the line.
    QString svg = QStringLiteral("<svg id=\"summary-bar\" viewBox=\"0 0 1000 24\" "
                                 "preserveAspectRatio=\"none\" width=\"100%\" height=\"24\" "
                                 "role=\"img\" aria-label=\"%1\" style=\"display:block\">")
                      .arg(FleetReportFormat::summary(overview).toHtmlEscaped());
    // With no testers a plain bar is drawn. Every count is then 0, so the loop below skips each
    // group before it would divide by total.
    if (total == 0)
        svg += QStringLiteral("<rect width=\"1000\" height=\"24\" fill=\"#eeeeee\"/>");
    int x = 0;
    int before = 0;
    // Walks the enum by number, which needs its values to run from 0 to groupCount - 1 without
    // gaps.
    for (int g = 0; g < FleetOverview::groupCount; ++g) {
        const Group group = Group(g);
        const int count = overview.count(group);
        if (count == 0)
            continue;
        // Each part ends where the testers so far end: the parts always fill the bar.
        before += count;
        // Rounds the running total and not each width. Three groups of one tester end at 333, 666
        // and 1000, so the widths are 333, 333 and 334; rounded one by one they would add up to
        // 999 and leave a gap.
        const int end = int(qint64(before) * 1000 / total);
        svg += QStringLiteral("<rect class=\"part\" data-group=\"%1\" data-testers=\"%2\" "
                              "x=\"%3\" y=\"0\" width=\"%4\" height=\"24\" fill=\"%5\">"
                              "<title>%2 %1</title></rect>")
                   .arg(FleetOverview::groupWord(group))
                   .arg(count)
                   .arg(x)
                   .arg(end - x)
                   .arg(QLatin1String(groupColour(group)));
        x = end;
    }
    return svg + QStringLiteral("</svg>");
}

// Gives the numbers that the bar shows only as widths and tooltips. A group may appear with a
// count of 0, though the bar then has no part for it.
QString summaryLegend(const FleetOverview &overview)
{
    QString legend = QStringLiteral("<div style=\"display:flex;flex-wrap:wrap;gap:0.2em 1.4em;"
                                    "margin-top:0.4em\">");
    for (const Group group : summaryGroups(overview))
        legend += QStringLiteral("<span style=\"white-space:nowrap\"><span style=\"display:"
                                 "inline-block;width:0.8em;height:0.8em;border-radius:2px;"
                                 "background:%1\"></span> <b style=\"font-size:1.3em\">%2</b> "
                                 "%3</span>")
                      .arg(QLatin1String(groupColour(group)))
                      .arg(overview.count(group))
                      .arg(FleetOverview::groupWord(group));
    return legend + QStringLiteral("</div>");
}

// One bar a day, oldest on the left; the tallest is the most testers seen on one day.
QString seenChart(const FleetOverview &overview)
{
    const QList<int> &days = overview.seenPerDay();
    // Zero when there are no days or nobody was seen; the divisions below are guarded by it.
    const int most = days.isEmpty() ? 0 : *std::max_element(days.cbegin(), days.cend());
    // Sizes in the drawing's own units: `left` makes room for the numbers beside the bars, and the
    // 16 units below the bars hold the dates. Thirty days give a drawing of 24 + 300 + 4 = 328 by
    // 8 + 70 + 16 = 94.
    const int left = 24;
    const int top = 8;
    const int height = 70;
    const int slot = 10;
    const int width = slot * int(days.size());
    QString svg =
        QStringLiteral("<svg id=\"seen-chart\" viewBox=\"0 0 %1 %2\" width=\"100%\" "
                       "role=\"img\" aria-label=\"Testers seen per day, the last %3 days\" "
                       "style=\"display:block;max-width:36em;font-family:sans-serif\">")
            .arg(left + width + 4)
            .arg(top + height + 16)
            .arg(days.size());
    // Left out when nobody was seen: it would be a second 0 above the one at the baseline.
    if (most > 0)
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"end\" "
                              "fill=\"#555\">%3</text>")
                   .arg(left - 4)
                   .arg(top + 7)
                   .arg(most);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" text-anchor=\"end\" "
                          "fill=\"#555\">0</text>")
               .arg(left - 4)
               .arg(top + height);
    // Entry k of the counts belongs to the day k days after this one.
    const QDate first = overview.firstDay();
    for (int k = 0; k < int(days.size()); ++k) {
        // Rounds down: with 4 testers on the best day, a day with 1 gets 70 / 4 = 17 units, and
        // the best day gets the full 70. A small count beside a very large one can come out as 0,
        // so the tooltip and data-testers carry the real number.
        const int barHeight = most > 0 ? days.at(k) * height / most : 0;
        const QString day = first.addDays(k).toString(Qt::ISODate);
        // SVG counts y downwards, so a bar starts at the baseline less its height. Each bar is 8
        // units wide in a slot of 10, with one unit free on either side.
        svg += QStringLiteral("<rect class=\"day\" data-day=\"%1\" data-testers=\"%2\" x=\"%3\" "
                              "y=\"%4\" width=\"%5\" height=\"%6\" fill=\"#3b6ea8\">"
                              "<title>%1: %2 %7</title></rect>")
                   .arg(day)
                   .arg(days.at(k))
                   .arg(left + k * slot + 1)
                   .arg(top + height - barHeight)
                   .arg(slot - 2)
                   .arg(barHeight)
                   .arg(QLatin1String(days.at(k) == 1 ? "tester" : "testers"));
    }
    // Half a unit lower than the bars' feet, so that the one-unit stroke lies just below them and
    // covers nothing of a bar.
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#999\" "
                          "stroke-width=\"1\"/>")
               .arg(left)
               .arg(top + height + 0.5)
               .arg(left + width);
    // One template for both dates. The first is anchored at its start and the last at its end, so
    // both extend inwards from the edges of the chart.
    const QString label = QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"10\" "
                                         "text-anchor=\"%3\" fill=\"#555\">%4</text>");
    svg += label.arg(left)
               .arg(top + height + 12)
               .arg(QStringLiteral("start"), first.toString(Qt::ISODate));
    svg += label.arg(left + width)
               .arg(top + height + 12)
               .arg(QStringLiteral("end"), overview.now().date().toString(Qt::ISODate));
    return svg + QStringLiteral("</svg>");
}

// Quotes are escaped along with the angle brackets and ampersands, so the result also fits inside
// a double-quoted attribute.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// A time kept on one line with its age beside it, and what or who below.
QString timeCell(const QDateTime &time, const QString &below, const QDateTime &now)
{
    // No age and no station for a tester that was never seen: the cell holds the one word.
    if (!time.isValid())
        return QStringLiteral("never");
    // `below` is escaped here, so callers pass it as it is. All three texts go into one arg()
    // call, because in a chain of calls a "%2" inside an early text would be taken for a place to
    // fill.
    return QStringLiteral("<span style=\"white-space:nowrap\">%1</span> <span class=\"age\" "
                          "style=\"white-space:nowrap;color:#555\">%2</span><br>"
                          "<small>%3</small>")
        .arg(timeText(time), FleetOverview::age(time, now), esc(below));
}

// What changed, and the record restore --at takes.
QString changeWhat(const FleetReport::Row &row)
{
    // Returns plain text: timeCell escapes it, and escaping it here as well would show the
    // entities to the reader. Without a commit the brackets are left out too.
    return row.lastChangeCommit.isEmpty()
               ? row.lastChangeWhat
               : QStringLiteral("%1 (%2)").arg(row.lastChangeWhat, shortCommit(row));
}

// Shows the row's status and not its group, with the stale mark beside it. That way a drifted
// tester that is also stale shows both, though it counts only as drifted in the summary.
QString statusCell(const Line &line)
{
    const FleetReport::Row &row = *line.row;
    QString cell =
        QStringLiteral("<span class=\"status\" style=\"color:%1;"
                       "font-weight:bold\">%2</span>")
            .arg(QLatin1String(statusColour(row.status)), FleetReport::statusWord(row.status));
    if (line.stale)
        cell += QStringLiteral(" <span class=\"stale\" style=\"background:#fff1cc;"
                               "padding:0 0.3em;white-space:nowrap\">stale</span>");
    if (!row.unreadable.isEmpty())
        cell += QStringLiteral("<br><small>%1</small>").arg(esc(row.unreadable));
    // The same cap as in differenceTexts, built apart from it because here the verb is set in
    // bold.
    if (!row.differences.isEmpty()) {
        cell += QStringLiteral("<ul class=\"differences\" style=\"margin:0.2em 0 0;"
                               "padding-left:1.2em;font-size:0.9em\">");
        const qsizetype shown =
            std::min<qsizetype>(row.differences.size(), FleetReportFormat::shownDifferences);
        for (qsizetype i = 0; i < shown; ++i) {
            const FleetReport::Difference &difference = row.differences.at(i);
            const QString verb =
                QStringLiteral("<b>%1</b>").arg(FleetReport::verbWord(difference.verb));
            // Only the subject is escaped, since it can hold a product's name. The verb is already
            // markup made from a fixed word.
            cell += QStringLiteral("<li class=\"difference\">%1 %2</li>")
                        .arg(esc(FleetReport::subject(difference)), verb);
        }
        if (shown < row.differences.size())
            cell += QStringLiteral("<li class=\"more\">and %1 more</li>")
                        .arg(row.differences.size() - shown);
        cell += QStringLiteral("</ul>");
    }
    return cell;
}

} // namespace

namespace FleetReportFormat {

// A one-line summary such as "3 testers: 1 in line, 2 drifted, 0 stale". Each tester is counted in
// one group, so the numbers add up to the total; a drifted tester that is stale too is not in the
// stale number. The text form opens with it, and the bar uses it as its label.
QString summary(const FleetOverview &overview)
{
    const qsizetype testers = overview.lines().size();
    QString text = QStringLiteral("%1 %2: %3 in line, %4 drifted, %5 stale")
                       .arg(testers)
                       .arg(QLatin1String(testers == 1 ? "tester" : "testers"))
                       .arg(overview.count(Group::InLine))
                       .arg(overview.count(Group::Drifted))
                       .arg(overview.count(Group::Stale));
    // Named only when a tester is in them, so that a fleet without such rows gets the short
    // sentence.
    for (const Group group : {Group::Unreadable, Group::Unchecked}) {
        if (const int count = overview.count(group); count > 0)
            text += QStringLiteral(", %1 %2").arg(count).arg(FleetOverview::groupWord(group));
    }
    return text;
}

// One summary line, then one line per tester, each ended by a line feed, the last one included.
QByteArray text(const FleetReport &report, const QDateTime &now)
{
    const FleetOverview overview(report, now);
    QStringList lines{summary(overview)};
    // Adds the age in brackets. An invalid time becomes "never", where timeText and age would both
    // give nothing.
    const auto when = [&now](const QDateTime &time) {
        return time.isValid()
                   ? QStringLiteral("%1 (%2)").arg(timeText(time), FleetOverview::age(time, now))
                   : QStringLiteral("never");
    };
    for (const Line &line : overview.lines()) {
        const FleetReport::Row &row = *line.row;
        QString status = FleetReport::statusWord(row.status);
        // An unreadable row shows its reason in place of differences, which it has none of. The
        // others show at most the capped number, to keep the line readable.
        const QStringList details =
            row.unreadable.isEmpty() ? differenceTexts(row, true) : QStringList{row.unreadable};
        if (!details.isEmpty())
            status += QStringLiteral(": ") + details.join(QStringLiteral(", "));
        // One arg() call: a serial number with "%1" in it stays as it is.
        QString changed = when(row.lastChange);
        if (!row.lastChangeCommit.isEmpty())
            changed += QStringLiteral(" at ") + shortCommit(row);
        // Two spaces part the columns. The stale mark brings its own two, so a line without it has
        // none trailing. This form of arg() takes only strings, hence the conversion of the
        // number.
        lines << QStringLiteral("%1  %2  seen %3 by %4  changed %5  %6 products  %7%8")
                     .arg(shownName(row), row.model, when(row.lastSeen),
                          row.lastSeenStation.isEmpty() ? QStringLiteral("-") : row.lastSeenStation,
                          changed, QString::number(row.products), status,
                          line.stale ? QStringLiteral("  STALE") : QString());
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// One record per tester under a heading line. The first column holds the folder when there is no
// serial number, as in the text form.
QByteArray csv(const FleetReport &report, const QDateTime &now)
{
    const FleetOverview overview(report, now);
    // The names here and the fields below match by position alone: adding, removing or moving one
    // means changing both lists.
    QStringList lines{QStringLiteral("serial,model,last seen,seen by,last change,what changed,"
                                     "products,status,differences,stale,change commit")};
    for (const Line &line : overview.lines()) {
        const FleetReport::Row &row = *line.row;
        // Every difference is listed, without the cap, because a table is meant to be filtered and
        // searched. They share one field, parted by "; ".
        const QString details = row.unreadable.isEmpty()
                                    ? differenceTexts(row, false).join(QStringLiteral("; "))
                                    : row.unreadable;
        // Times, the product count, the status word and the stale mark skip csvField: they come
        // from fixed formats and words with no comma, quote or line break. A tester never seen has
        // an empty time.
        lines << QStringList{csvField(shownName(row)),
                             csvField(row.model),
                             isoText(row.lastSeen),
                             csvField(row.lastSeenStation),
                             isoText(row.lastChange),
                             csvField(row.lastChangeWhat),
                             QString::number(row.products),
                             FleetReport::statusWord(row.status),
                             csvField(details),
                             line.stale ? QStringLiteral("stale") : QString(),
                             csvField(row.lastChangeCommit)}
                     .join(QLatin1Char(','));
    }
    // CR LF, as a spreadsheet expects a CSV file's lines.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// The most complete form: no cap on the differences, the full commit, and the folder and serial
// number as separate values, so an empty serial number stays visible.
QByteArray json(const FleetReport &report, const QDateTime &now)
{
    const FleetOverview overview(report, now);
    QJsonArray testers;
    for (const Line &line : overview.lines()) {
        const FleetReport::Row &row = *line.row;
        QJsonArray differences;
        for (const FleetReport::Difference &difference : row.differences) {
            // Uses the same words as the text form, so changing verbWord or statusWord also
            // changes what readers of the JSON receive.
            QJsonObject entry{{QStringLiteral("verb"), FleetReport::verbWord(difference.verb)},
                              {QStringLiteral("kind"), kindWord(difference.kind)}};
            // The name is left out for other kinds, where it would be empty; there the kind alone
            // tells which file it is.
            if (difference.kind == FileKind::Product)
                entry.insert(QStringLiteral("name"), difference.name);
            differences.append(entry);
        }
        // Times that are not known are empty strings, not null or missing. "stale" is the row's
        // own mark, so more testers can have it set than the summary's "stale" counts: drifted and
        // unreadable ones are counted in their own groups.
        QJsonObject tester{{QStringLiteral("folder"), row.folder},
                           {QStringLiteral("serialNumber"), row.serialNumber},
                           {QStringLiteral("model"), row.model},
                           {QStringLiteral("lastSeen"), isoText(row.lastSeen)},
                           {QStringLiteral("lastSeenStation"), row.lastSeenStation},
                           {QStringLiteral("lastChange"), isoText(row.lastChange)},
                           {QStringLiteral("lastChangeWhat"), row.lastChangeWhat},
                           {QStringLiteral("lastChangeCommit"), row.lastChangeCommit},
                           {QStringLiteral("lastChangeStation"), row.lastChangeStation},
                           {QStringLiteral("products"), row.products},
                           {QStringLiteral("status"), FleetReport::statusWord(row.status)},
                           {QStringLiteral("differences"), differences},
                           {QStringLiteral("stale"), line.stale}};
        // Present only when there is a reason to give, so a reader must allow for its absence.
        if (!row.unreadable.isEmpty())
            tester.insert(QStringLiteral("reason"), row.unreadable);
        testers.append(tester);
    }
    QJsonArray days;
    // Each count gets its date written out, so a reader need not know where the chart's days
    // begin.
    const QDate first = overview.firstDay();
    for (int k = 0; k < int(overview.seenPerDay().size()); ++k)
        days.append(QJsonObject{{QStringLiteral("day"), first.addDays(k).toString(Qt::ISODate)},
                                {QStringLiteral("testers"), overview.seenPerDay().at(k)}});
    // All five groups are given, even at 0, and together they make up "testers".
    const QJsonObject counts{{QStringLiteral("testers"), int(overview.lines().size())},
                             {QStringLiteral("inLine"), overview.count(Group::InLine)},
                             {QStringLiteral("drifted"), overview.count(Group::Drifted)},
                             {QStringLiteral("stale"), overview.count(Group::Stale)},
                             {QStringLiteral("unreadable"), overview.count(Group::Unreadable)},
                             {QStringLiteral("notCompared"), overview.count(Group::Unchecked)}};
    // QJsonObject keeps its keys sorted, so the order written here has no effect on the output.
    return QJsonDocument(QJsonObject{{QStringLiteral("made"), isoText(overview.now())},
                                     {QStringLiteral("reference"), report.reference},
                                     {QStringLiteral("staleDays"), report.staleDays},
                                     {QStringLiteral("summary"), counts},
                                     {QStringLiteral("seenPerDay"), days},
                                     {QStringLiteral("warnings"),
                                      QJsonArray::fromStringList(report.warnings)},
                                     {QStringLiteral("testers"), testers}})
        .toJson();
}

// Builds the page from top to bottom by appending: heading, what it was made from, warnings, the
// two boxes, then the table. The styles are inline and the charts are part of the markup, so the
// page loads no other file.
QByteArray html(const FleetReport &report, const QDateTime &now)
{
    const FleetOverview overview(report, now);
    QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>KVL fleet report</title></head>\n"
                       "<body style=\"margin:0;padding:1em;font-family:sans-serif;color:#1a1a1a;"
                       "background:#ffffff;line-height:1.4\">\n"
                       "<h1 style=\"font-size:1.4em;margin:0 0 0.3em\">KVL fleet report</h1>\n");
    QString about = QStringLiteral("%1, made %2").arg(esc(report.repository), timeText(now));
    if (!report.reference.isEmpty())
        about += QStringLiteral(", compared with %1").arg(esc(report.reference));
    // Worded only when staleness is in use, the same condition under which FleetOverview marks a
    // row as stale.
    if (report.staleDays > 0)
        about += QStringLiteral(", stale when not seen for %1 days").arg(report.staleDays);
    page += QStringLiteral("<p style=\"margin:0 0 0.8em;color:#555\">%1</p>\n").arg(about);
    if (!report.warnings.isEmpty()) {
        page += QStringLiteral("<ul id=\"warnings\" style=\"margin:0 0 0.8em;padding:0.4em 0.8em "
                               "0.4em 2em;background:#fff1cc;border-radius:6px\">");
        for (const QString &warning : report.warnings)
            page += QStringLiteral("<li>%1</li>").arg(esc(warning));
        page += QStringLiteral("</ul>\n");
    }

    // %1 is the flex value, %2 the title and %3 the content. The title and content go in
    // unescaped, so they must already be HTML.
    const QString box = QStringLiteral("<div style=\"flex:%1;min-width:16em;margin:0.3em;"
                                       "padding:0.6em 0.8em;border:1px solid #ddd;"
                                       "border-radius:6px\"><div style=\"font-weight:bold;"
                                       "margin-bottom:0.4em\">%2</div>%3</div>");
    // The boxes sit side by side and wrap below each other on a narrow screen. The negative margin
    // cancels the boxes' own, so their edges line up with the text around them.
    page += QStringLiteral("<div style=\"display:flex;flex-wrap:wrap;align-items:flex-start;"
                           "margin:0 -0.3em 1em\">\n");
    page += box.arg(QStringLiteral("1 1 20em"),
                    QStringLiteral("%1 %2")
                        .arg(overview.lines().size())
                        .arg(QLatin1String(overview.lines().size() == 1 ? "tester" : "testers")),
                    summaryBar(overview) + summaryLegend(overview)) +
            QLatin1Char('\n');
    page +=
        box.arg(
            QStringLiteral("1 1 24em"),
            QStringLiteral("Testers seen per day, the last %1 days").arg(FleetOverview::chartDays),
            seenChart(overview)) +
        QLatin1Char('\n');
    page += QStringLiteral("</div>\n");

    // The wrapper scrolls sideways by itself, so a wide table does not widen the whole page.
    page += QStringLiteral(
        "<div style=\"overflow-x:auto\"><table id=\"testers\" style=\"border-collapse:collapse;"
        "width:100%;font-size:0.95em\">\n<thead><tr style=\"background:#f0f0f0;text-align:left\">");
    // The cells of each row below follow this order and are not tied to it by anything else.
    for (const char *heading :
         {"Serial number", "Model", "Last seen", "Last change", "Products", "Status"})
        page += QStringLiteral("<th style=\"padding:0.4em 0.6em;border-bottom:2px solid #ccc\">"
                               "%1</th>")
                    .arg(QLatin1String(heading));
    page += QStringLiteral("</tr></thead>\n<tbody>\n");
    // Filled by a separate arg() call for every cell; the content goes in as it is, so it must be
    // escaped beforehand.
    const QString cell =
        QStringLiteral("<td style=\"padding:0.4em 0.6em;border-bottom:1px solid #ddd;"
                       "vertical-align:top\">%1</td>");
    for (const Line &line : overview.lines()) {
        const FleetReport::Row &row = *line.row;
        // The first cell's edge in the colour of the row's group: what needs doing stands out.
        const QString serial =
            QStringLiteral("<td style=\"padding:0.4em 0.6em;border-bottom:1px solid #ddd;"
                           "vertical-align:top;border-left:5px solid %1\"><b style=\"white-space:"
                           "nowrap\">%2</b></td>")
                .arg(QLatin1String(groupColour(line.group)), esc(shownName(row)));
        // data-serial holds the bare serial number and can be empty, while the first cell then
        // shows the folder. data-status gives the status word and data-stale is added only for
        // stale rows, so a script or a test can pick out rows without reading the cells.
        page += QStringLiteral("<tr class=\"tester\" data-serial=\"%1\" data-status=\"%2\"%3>")
                    .arg(esc(row.serialNumber), FleetReport::statusWord(row.status),
                         line.stale ? QStringLiteral(" data-stale=\"stale\"") : QString()) +
                serial + cell.arg(esc(row.model)) +
                cell.arg(timeCell(row.lastSeen, row.lastSeenStation, now)) +
                cell.arg(timeCell(row.lastChange, changeWhat(row), now)) + cell.arg(row.products) +
                cell.arg(statusCell(line)) + QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</tbody></table></div>\n</body></html>\n");
    // UTF-8, as the page's own charset declaration says; the two must change together.
    return page.toUtf8();
}

} // namespace FleetReportFormat
