#pragma once

#include "fleet/History.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The fleet as a history shows it: one row per tester, from its latest record over every
// station, with when and where it was last seen, its last change, and whether it is in line with
// a reference folder.
struct FleetReport
{
    enum class Status { InLine, Drifted, Unchecked, Unreadable };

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
        QStringList differing; // Drifted: the files that differ; Unreadable: why
        bool stale = false;
    };

    QString repository;
    QString reference; // empty: no reference given
    int staleDays = 0; // 0: nothing is stale
    QDateTime made;
    QList<Row> rows;
    QStringList warnings; // records of other stations that were passed over, and why

    int count(Status status) const;
    int staleCount() const;

    // Reads every station's records in `history` and, when `reference` is not empty, compares
    // each tester's latest with that folder. A Folder failure when the reference cannot be read.
    static Outcome<FleetReport> make(const History &history, const QString &reference,
                                     int staleDays, const QDateTime &now);

    QByteArray toText() const;
    QByteArray toCsv() const;
    QByteArray toJson() const;
    // One file that needs nothing else: inline styles, no script, nothing fetched.
    QByteArray toHtml() const;

    static QString statusWord(Status status);
};
