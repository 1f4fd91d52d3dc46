#include "fleet/FleetReport.h"

#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "fleet/FileSet.h"
#include "fleet/Reconcile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace {

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"))
                          : QString();
}

QString isoText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

QString fileWord(const FileComparison &entry)
{
    if (entry.kind == FileKind::Product)
        return QLatin1Char('"') +
               decodeProductName(QString::fromLatin1(entry.nameLine)).name.trimmed() +
               QLatin1Char('"');
    return kindWord(entry.kind);
}

// The files that keep a tester from being in line with the reference. A kind the reference
// does not hold at all is not counted: a folder of products says nothing about languages.
QStringList differingFiles(const FileSet &tester, const FileSet &reference)
{
    QStringList files;
    for (const FileComparison &entry : compareSets(tester, reference, {})) {
        if (entry.status == FileStatus::Same)
            continue;
        if (entry.status == FileStatus::OnlyOnTester && entry.kind != FileKind::Product &&
            !reference.single(entry.kind))
            continue;
        QString word = fileWord(entry);
        switch (entry.status) {
        case FileStatus::OnlyInFolder:
            word += QStringLiteral(" missing");
            break;
        case FileStatus::OnlyOnTester:
            word += QStringLiteral(" extra");
            break;
        case FileStatus::Duplicate:
            word += QStringLiteral(" twice");
            break;
        default:
            break;
        }
        if (!files.contains(word))
            files << word;
    }
    return files;
}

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

QString statusText(const FleetReport::Row &row)
{
    QString text = FleetReport::statusWord(row.status);
    if (!row.differing.isEmpty())
        text += QStringLiteral(": ") + row.differing.join(QStringLiteral(", "));
    return text;
}

} // namespace

QString FleetReport::statusWord(Status status)
{
    switch (status) {
    case Status::InLine:
        return QStringLiteral("in line");
    case Status::Drifted:
        return QStringLiteral("drifted");
    case Status::Unreadable:
        return QStringLiteral("unreadable");
    case Status::Unchecked:
        break;
    }
    return QStringLiteral("not compared");
}

int FleetReport::count(Status status) const
{
    return int(std::count_if(rows.cbegin(), rows.cend(),
                             [status](const Row &row) { return row.status == status; }));
}

int FleetReport::staleCount() const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const Row &row) { return row.stale; }));
}

Outcome<FleetReport> FleetReport::make(const History &history, const QString &reference,
                                       int staleDays, const QDateTime &now)
{
    FleetReport report;
    report.repository = history.root();
    report.reference = reference;
    report.staleDays = staleDays;
    report.made = now.toUTC();
    std::optional<FileSet> referenceSet;
    if (!reference.isEmpty()) {
        Outcome<FileSet> read = readFolder(reference);
        if (!read)
            return read.failure();
        referenceSet = std::move(*read);
    }
    QMap<QString, History::Sighting> seen;
    for (const History::Sighting &sighting : history.sightings(&report.warnings))
        seen.insert(sighting.folder, sighting);
    for (const History::Latest &latest : history.latest(&report.warnings)) {
        Row row;
        row.folder = latest.change.folder;
        row.serialNumber = latest.manifest.serialNumber;
        row.model = latest.manifest.model;
        row.lastChange = latest.change.time;
        row.lastChangeWhat = latest.change.what;
        row.lastChangeCommit = latest.change.commit;
        row.lastChangeStation = latest.change.station;
        // A record is a sighting too.
        row.lastSeen = latest.change.time;
        row.lastSeenStation = latest.change.station;
        if (const auto it = seen.constFind(row.folder);
            it != seen.cend() && it->time > row.lastSeen) {
            row.lastSeen = it->time;
            row.lastSeenStation = it->station;
        }
        const Outcome<FileSet> files = backupFileSet(latest.manifest, latest.contents);
        if (!files) {
            row.status = Status::Unreadable;
            row.differing << files.failure().describe();
        } else {
            row.products = int(files->products().size());
            if (referenceSet) {
                row.differing = differingFiles(*files, *referenceSet);
                row.status = row.differing.isEmpty() ? Status::InLine : Status::Drifted;
            }
        }
        row.stale = staleDays > 0 && (!row.lastSeen.isValid() ||
                                      row.lastSeen.secsTo(report.made) > qint64(staleDays) * 86400);
        report.rows << row;
    }
    std::sort(report.rows.begin(), report.rows.end(),
              [](const Row &a, const Row &b) { return a.folder < b.folder; });
    return report;
}

QByteArray FleetReport::toText() const
{
    QStringList lines;
    lines << QStringLiteral("%1 testers: %2 in line, %3 drifted, %4 stale")
                 .arg(rows.size())
                 .arg(count(Status::InLine))
                 .arg(count(Status::Drifted))
                 .arg(staleCount());
    for (const Row &row : rows) {
        // One arg() call: a serial number with "%1" in it stays as it is.
        lines << QStringLiteral("%1  %2  seen %3 by %4  changed %5 (%9)  %6 products  %7%8")
                     .arg(row.serialNumber.isEmpty() ? row.folder : row.serialNumber, row.model,
                          row.lastSeen.isValid() ? timeText(row.lastSeen) : QStringLiteral("never"),
                          row.lastSeenStation.isEmpty() ? QStringLiteral("-") : row.lastSeenStation,
                          row.lastChange.isValid() ? timeText(row.lastChange)
                                                   : QStringLiteral("never"),
                          QString::number(row.products), statusText(row),
                          row.stale ? QStringLiteral("  STALE") : QString(),
                          row.lastChangeCommit.left(12));
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray FleetReport::toCsv() const
{
    QStringList lines{QStringLiteral("serial,model,last seen,seen by,last change,what changed,"
                                     "products,status,differing files,stale")};
    for (const Row &row : rows) {
        lines << QStringList{csvField(row.serialNumber.isEmpty() ? row.folder : row.serialNumber),
                             csvField(row.model),
                             isoText(row.lastSeen),
                             csvField(row.lastSeenStation),
                             isoText(row.lastChange),
                             csvField(row.lastChangeWhat),
                             QString::number(row.products),
                             statusWord(row.status),
                             csvField(row.differing.join(QStringLiteral("; "))),
                             row.stale ? QStringLiteral("stale") : QString()}
                     .join(QLatin1Char(','));
    }
    // CR LF, as a spreadsheet expects a CSV file's lines.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray FleetReport::toJson() const
{
    QJsonArray array;
    for (const Row &row : rows)
        array.append(
            QJsonObject{{QStringLiteral("folder"), row.folder},
                        {QStringLiteral("serialNumber"), row.serialNumber},
                        {QStringLiteral("model"), row.model},
                        {QStringLiteral("lastSeen"), isoText(row.lastSeen)},
                        {QStringLiteral("lastSeenStation"), row.lastSeenStation},
                        {QStringLiteral("lastChange"), isoText(row.lastChange)},
                        {QStringLiteral("lastChangeWhat"), row.lastChangeWhat},
                        {QStringLiteral("lastChangeCommit"), row.lastChangeCommit},
                        {QStringLiteral("lastChangeStation"), row.lastChangeStation},
                        {QStringLiteral("products"), row.products},
                        {QStringLiteral("status"), statusWord(row.status)},
                        {QStringLiteral("differing"), QJsonArray::fromStringList(row.differing)},
                        {QStringLiteral("stale"), row.stale}});
    const QJsonObject summary{{QStringLiteral("testers"), int(rows.size())},
                              {QStringLiteral("inLine"), count(Status::InLine)},
                              {QStringLiteral("drifted"), count(Status::Drifted)},
                              {QStringLiteral("stale"), staleCount()}};
    return QJsonDocument(QJsonObject{{QStringLiteral("made"), isoText(made)},
                                     {QStringLiteral("reference"), reference},
                                     {QStringLiteral("staleDays"), staleDays},
                                     {QStringLiteral("summary"), summary},
                                     {QStringLiteral("testers"), array}})
        .toJson();
}

QByteArray FleetReport::toHtml() const
{
    const auto esc = [](const QString &text) { return text.toHtmlEscaped(); };
    const auto card = [](const QString &label, int number, const char *colour) {
        return QStringLiteral("<div style=\"flex:1 1 8em;margin:0.3em;padding:0.6em 0.8em;"
                              "border-radius:6px;background:%3\"><div style=\"font-size:1.8em;"
                              "font-weight:bold\">%2</div><div>%1</div></div>")
            .arg(label)
            .arg(number)
            .arg(QLatin1String(colour));
    };
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>KVL fleet report</title></head>\n"
                       "<body style=\"margin:0;padding:1em;font-family:sans-serif;color:#1a1a1a;"
                       "background:#ffffff;line-height:1.4\">\n"
                       "<h1 style=\"font-size:1.4em;margin:0 0 0.3em\">KVL fleet report</h1>\n");
    html +=
        QStringLiteral("<p style=\"margin:0 0 0.8em;color:#555\">%1, made %2%3</p>\n")
            .arg(esc(repository), timeText(made),
                 reference.isEmpty() ? QString()
                                     : QStringLiteral(", compared with %1").arg(esc(reference)));
    html += QStringLiteral("<div id=\"summary\" style=\"display:flex;flex-wrap:wrap;"
                           "margin:0 -0.3em 1em\">") +
            card(QStringLiteral("testers"), int(rows.size()), "#e8eef7") +
            card(QStringLiteral("in line"), count(Status::InLine), "#dff3e1") +
            card(QStringLiteral("drifted"), count(Status::Drifted), "#fde2e1") +
            card(QStringLiteral("stale"), staleCount(), "#fff1cc") + QStringLiteral("</div>\n");
    html += QStringLiteral(
        "<div style=\"overflow-x:auto\"><table id=\"testers\" style=\"border-collapse:collapse;"
        "width:100%;font-size:0.95em\">\n<thead><tr style=\"background:#f0f0f0;text-align:left\">");
    for (const char *heading :
         {"Serial number", "Model", "Last seen", "Last change", "Products", "Status"})
        html += QStringLiteral("<th style=\"padding:0.4em 0.6em;border-bottom:2px solid #ccc\">"
                               "%1</th>")
                    .arg(QLatin1String(heading));
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    const QString cell =
        QStringLiteral("<td style=\"padding:0.4em 0.6em;border-bottom:1px solid #ddd;"
                       "vertical-align:top\">%1</td>");
    for (const Row &row : rows) {
        const char *colour = row.status == Status::InLine    ? "#1e7b34"
                             : row.status == Status::Drifted ? "#b3261e"
                                                             : "#555555";
        QString status = QStringLiteral("<span class=\"status\" style=\"color:%1;"
                                        "font-weight:bold\">%2</span>")
                             .arg(QLatin1String(colour), statusWord(row.status));
        if (!row.differing.isEmpty())
            status += QStringLiteral("<br><small>%1</small>")
                          .arg(esc(row.differing.join(QStringLiteral(", "))));
        if (row.stale)
            status += QStringLiteral("<br><span class=\"stale\" style=\"background:#fff1cc;"
                                     "padding:0 0.3em\">stale</span>");
        // A time kept on one line, with what or who below it.
        const auto timeCell = [&esc](const QDateTime &time, const QString &below) {
            return time.isValid()
                       ? QStringLiteral("<span style=\"white-space:nowrap\">%1</span><br>"
                                        "<small>%2</small>")
                             .arg(timeText(time), esc(below))
                       : QStringLiteral("never");
        };
        const QString seen = timeCell(row.lastSeen, row.lastSeenStation);
        const QString changed =
            timeCell(row.lastChange, row.lastChangeWhat + QStringLiteral(" (") +
                                         row.lastChangeCommit.left(12) + QLatin1Char(')'));
        html +=
            QStringLiteral("<tr class=\"tester\" data-serial=\"%1\" data-status=\"%2\"%3>")
                .arg(esc(row.serialNumber), statusWord(row.status),
                     row.stale ? QStringLiteral(" data-stale=\"stale\"") : QString()) +
            cell.arg(QStringLiteral("<b style=\"white-space:nowrap\">%1</b>")
                         .arg(esc(row.serialNumber.isEmpty() ? row.folder : row.serialNumber))) +
            cell.arg(esc(row.model)) + cell.arg(seen) + cell.arg(changed) + cell.arg(row.products) +
            cell.arg(status) + QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody></table></div>\n</body></html>\n");
    return html.toUtf8();
}
