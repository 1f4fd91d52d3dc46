#pragma once

#include "files/FileKinds.h"
#include "fleet/History.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct FileSet;

// The fleet as a history shows it: one row per tester, from its latest record over every
// station, with when and where it was last seen, its last change, and how it differs from a
// reference folder.
// Only what was gathered: the order, the ages and what is stale depend on when the report is
// read, and FleetOverview works them out.
struct FleetReport
{
    enum class Status { InLine, Drifted, Unchecked, Unreadable };

    // One file that keeps a tester from being in line, in the words the history uses for a
    // change: as if the tester's files had become the reference's.
    struct Difference
    {
        enum class Verb {
            Added,            // on the tester, not in the reference
            Removed,          // in the reference, not on the tester
            Changed,          // in both, with other text
            TwiceInReference, // two files of the reference for one product name
            TwiceOnTester,    // two slots of the tester for one product name
        };
        Verb verb = Verb::Changed;
        FileKind kind = FileKind::Product;
        QString name; // products: the decoded name; empty for the other kinds

        bool operator==(const Difference &other) const = default;
    };

    struct Row
    {
        QString folder;
        QString serialNumber;
        QString model;
        QDateTime lastSeen; // invalid: never seen
        QString lastSeenStation;
        QDateTime lastChange;
        QString lastChangeWhat;
        QString lastChangeCommit; // the record, as restore --at takes it
        QString lastChangeStation;
        int products = 0;
        Status status = Status::Unchecked;
        QList<Difference> differences; // Drifted: every one, in the comparison's order
        QString unreadable;            // Unreadable: why
    };

    // That a tester (by its folder) was seen at a time. The gathering keeps at least every
    // sighting of the last FleetOverview::chartDays days; more are harmless.
    struct Seen
    {
        QString folder;
        QDateTime time;
    };

    QString repository;
    QString reference; // empty: no reference given
    int staleDays = 0; // 0: nothing is stale
    QList<Row> rows;
    QStringList warnings; // records of other stations that were passed over, and why
    QList<Seen> seen;

    // Reads every station's records in `history` and, when `reference` is not empty, compares
    // each tester's latest with that folder. A Folder failure when the reference cannot be read.
    static Outcome<FleetReport> make(const History &history, const QString &reference,
                                     int staleDays);

    // What keeps `tester` from being in line with `reference`. A kind the reference does not
    // hold at all is not counted: a folder of products says nothing about languages.
    static QList<Difference> differences(const FileSet &tester, const FileSet &reference);

    static QString statusWord(Status status);
    // "added", "removed", "changed", "twice in the reference", "twice on the tester"
    static QString verbWord(Difference::Verb verb);
    // "\"Wheat 14\"", "language"
    static QString subject(const Difference &difference);
    // "\"Wheat 14\" removed", "language changed", "\"Oats\" twice in the reference"
    static QString describe(const Difference &difference);
};
