#include "fleet/FleetReport.h"

#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "fleet/FileSet.h"
#include "fleet/Reconcile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {

QString productText(const FileComparison &entry)
{
    return decodeProductName(QString::fromLatin1(entry.nameLine)).name.trimmed();
}

} // namespace

QList<FleetReport::Difference> FleetReport::differences(const FileSet &tester,
                                                        const FileSet &reference)
{
    QList<Difference> found;
    for (const FileComparison &entry : compareSets(tester, reference, {})) {
        Difference difference;
        difference.kind = entry.kind;
        switch (entry.status) {
        case FileStatus::Same:
            continue;
        case FileStatus::OnlyOnTester:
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
        Outcome<FileSet> read = readFolder(reference);
        if (!read)
            return read.failure();
        referenceSet = std::move(*read);
    }
    QMap<QString, History::Sighting> seen;
    for (const History::Sighting &sighting : history.sightings())
        seen.insert(sighting.folder, sighting);
    const QList<History::Change> changes = history.changes();
    QMap<QString, History::Change> lastChange;
    for (const History::Change &change : changes) {
        if (!lastChange.contains(change.serialNumber))
            lastChange.insert(change.serialNumber, change);
    }

    const QDir root(history.root());
    const QStringList folders =
        root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &folder : folders) {
        if (!QFileInfo::exists(root.filePath(folder + QStringLiteral("/") + Manifest::fileName())))
            continue; // not a tester's folder
        Row row;
        row.folder = folder;
        const Outcome<FileSet> files = readFolder(root.filePath(folder));
        if (!files) {
            row.status = Status::Unreadable;
            row.unreadable = files.failure().describe();
        } else {
            row.serialNumber = files->backup->serialNumber;
            row.model = files->backup->model;
            row.products = int(files->products().size());
            if (referenceSet) {
                row.differences = differences(*files, *referenceSet);
                row.status = row.differences.isEmpty() ? Status::InLine : Status::Drifted;
            }
        }
        if (const auto it = seen.constFind(folder); it != seen.cend()) {
            row.lastSeen = it->time;
            row.lastSeenStation = it->station;
        }
        if (const auto it = lastChange.constFind(row.serialNumber); it != lastChange.cend()) {
            row.lastChange = it->time;
            row.lastChangeWhat = it->what;
            row.lastChangeCommit = it->commit;
            row.lastChangeStation = it->station;
            // A change is a sighting too, for a history made before sightings were kept.
            if (!row.lastSeen.isValid() || row.lastSeen < it->time) {
                row.lastSeen = it->time;
                row.lastSeenStation = it->station;
            }
        }
        report.rows << row;
    }

    // The days a tester was seen: at each change, and at its last sighting.
    QMap<QString, QString> folderOf;
    for (const Row &row : std::as_const(report.rows)) {
        folderOf.insert(row.serialNumber, row.folder);
        if (row.lastSeen.isValid())
            report.seen << Seen{row.folder, row.lastSeen};
    }
    for (const History::Change &change : changes) {
        if (const auto it = folderOf.constFind(change.serialNumber); it != folderOf.cend())
            report.seen << Seen{*it, change.time};
    }
    return report;
}
