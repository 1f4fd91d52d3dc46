#pragma once

#include "fleet/History.h"

#include <QString>

// One tester's folder of a history as it was at some point, for a restore.
//
// The record `at` names: a record's commit (as history lists it, in full or its start), or else
// an ISO 8601 date or date and time (a date alone is the end of that day, local time unless the
// text names a zone), for which the tester's latest record at or before it over every station
// is taken. A History failure when there is none.
Outcome<QString> historyCommitAt(const History &history, const QString &at, const QString &folder);

// Writes the files of `folder` as they are in `commit` into the folder `target`, which must not
// exist yet; a History failure, or none. A folder that holds anything but plain files is refused.
Failure checkOutHistoryFolder(const History &history, const QString &commit, const QString &folder,
                              const QString &target);

// An ISO 8601 date, or date and time: the moment it names (a date alone: the end of that day),
// or invalid.
QDateTime historyMoment(const QString &text);
