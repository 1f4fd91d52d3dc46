/*
 * Gathers a fleet report from a history: the reference folder is read first, then sightings,
 * changes and each tester's latest record, which becomes one row. A row's files are rebuilt from
 * its record and, when there is a reference, compared with it to set the status and the
 * differences. Last, the times at which testers were seen are collected for the daily counts. The
 * word functions at the top give the output formats one shared vocabulary for differences and
 * statuses.
 */
#include "fleet/FleetReport.h"

#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "fleet/FileSet.h"
#include "fleet/Reconcile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

// Latin-1 maps each byte to one character, so the raw name line reaches the decoder with no byte
// lost.
QString productText(const FileComparison &entry)
{
    return decodeProductName(QString::fromLatin1(entry.nameLine)).name.trimmed();
}

} // namespace

// Translates the comparison's entries into verbs. With a reference that holds only products, a
// language file on the tester is passed over, while a product that only the tester has is still
// "added".
QList<FleetReport::Difference> FleetReport::differences(const FileSet &tester,
                                                        const FileSet &reference)
{
    QList<Difference> found;
    for (const FileComparison &entry : compareSets(tester, reference, {})) {
        Difference difference;
        difference.kind = entry.kind;
        switch (entry.status) {
        case FileStatus::Same:
            // Leaves the switch and goes on with the next entry, so nothing is recorded.
            continue;
        case FileStatus::OnlyOnTester:
            // Products are exempt: one that the reference lacks counts even when the reference has
            // no products at all.
            if (entry.kind != FileKind::Product && !reference.single(entry.kind))
                continue;
            difference.verb = Difference::Verb::Added;
            break;
        case FileStatus::OnlyInFolder:
            difference.verb = Difference::Verb::Removed;
            break;
        case FileStatus::Differs:
            difference.verb = Difference::Verb::Changed;
            break;
        case FileStatus::Duplicate:
            difference.verb =
                entry.folder ? Difference::Verb::TwiceInReference : Difference::Verb::TwiceOnTester;
            break;
        }
        if (entry.kind == FileKind::Product)
            difference.name = productText(entry);
        // A difference holds only verb, kind and name, so entries that differ in something else,
        // such as the slot, would read the same and are listed once.
        if (!found.contains(difference))
            found << difference;
    }
    return found;
}

QString FleetReport::verbWord(Difference::Verb verb)
{
    switch (verb) {
    case Difference::Verb::Added:
        return QStringLiteral("added");
    case Difference::Verb::Removed:
        return QStringLiteral("removed");
    case Difference::Verb::TwiceInReference:
        return QStringLiteral("twice in the reference");
    case Difference::Verb::TwiceOnTester:
        return QStringLiteral("twice on the tester");
    case Difference::Verb::Changed:
        break;
    }
    return QStringLiteral("changed");
}

QString FleetReport::subject(const Difference &difference)
{
    return difference.kind == FileKind::Product
               ? QLatin1Char('"') + difference.name + QLatin1Char('"')
               : kindWord(difference.kind);
}

QString FleetReport::describe(const Difference &difference)
{
    return subject(difference) + QLatin1Char(' ') + verbWord(difference.verb);
}

// Unchecked leaves the switch for the last return, so the function ends in a word for any value.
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

Outcome<FleetReport> FleetReport::make(const History &history, const QString &reference,
                                       int staleDays)
{
    FleetReport report;
    report.repository = history.root();
    report.reference = reference;
    report.staleDays = staleDays;
    std::optional<FileSet> referenceSet;
    if (!reference.isEmpty()) {
        // An unreadable reference ends the whole report, before any history is read. With no
        // reference the set stays empty and readable rows keep the status Unchecked.
        Outcome<FileSet> read = readFolder(reference);
        if (!read)
            return read.failure();
        referenceSet = std::move(*read);
    }
    // Keyed by folder for the lookup below; a later entry for the same folder would replace an
    // earlier one.
    QMap<QString, History::Sighting> seen;
    for (const History::Sighting &sighting : history.sightings(&report.warnings))
        seen.insert(sighting.folder, sighting);
    // Every station's records, each tester's latest over them all.
    const QList<History::Change> changes = history.changes(QString(), &report.warnings);
    for (const History::Latest &latest : history.latest(changes, &report.warnings)) {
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
        // The sighting wins only when it is later than the record. At equal times the record's
        // station stays.
        if (const auto it = seen.constFind(row.folder);
            it != seen.cend() && it->time > row.lastSeen) {
            row.lastSeen = it->time;
            row.lastSeenStation = it->station;
        }
        // A record whose files do not form a good set costs only its own row: it is marked
        // Unreadable with the reason, keeps 0 products, and the report goes on.
        const Outcome<FileSet> files = backupFileSet(latest.manifest, latest.contents);
        if (!files) {
            row.status = Status::Unreadable;
            row.unreadable = files.failure().describe();
        } else {
            row.products = int(files->products().size());
            if (referenceSet) {
                row.differences = differences(*files, *referenceSet);
                row.status = row.differences.isEmpty() ? Status::InLine : Status::Drifted;
            }
        }
        report.rows << row;
    }
    // A fixed order by folder, whatever order the history gave; FleetOverview makes the reading
    // order.
    std::sort(report.rows.begin(), report.rows.end(),
              [](const Row &a, const Row &b) { return a.folder < b.folder; });

    // The days a tester was seen: at each record, at its last sighting, and on each day the
    // stations' sightings keep.
    QSet<QString> shown;
    // Only folders with a row are counted, so the chart never shows a tester that the table lacks.
    // The same sighting may be added more than once, which does no harm because FleetOverview
    // counts folders per day as a set.
    for (const Row &row : std::as_const(report.rows)) {
        shown.insert(row.folder);
        report.seen << Seen{row.folder, row.lastSeen};
    }
    for (const History::Change &change : changes) {
        if (shown.contains(change.folder))
            report.seen << Seen{change.folder, change.time};
    }
    // Iterating the map gives its values, the sightings themselves.
    for (const History::Sighting &sighting : std::as_const(seen)) {
        if (!shown.contains(sighting.folder))
            continue;
        // Only the date is known here. Noon UTC stands for the day, and FleetOverview's conversion
        // to UTC gives the same date back.
        for (const QDate &day : sighting.days)
            report.seen << Seen{sighting.folder, QDateTime(day, QTime(12, 0), Qt::UTC)};
    }
    return report;
}
