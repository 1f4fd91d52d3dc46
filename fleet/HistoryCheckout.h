#pragma once

#include "fleet/History.h"

#include <QString>

// One tester's folder of a history as it was at some point, for a restore.
//
// The commit `at` names: a commit, or else an ISO 8601 date or date and time (a date alone is
// the end of that day, local time unless the text names a zone), for which the last commit at
// or before it that changed `folder` is taken. A History failure when there is none.
Outcome<QString> historyCommitAt(const History &history, const QString &at, const QString &folder);

// Writes the files of `folder` as they are in `commit` into the folder `target`, which must not
// exist yet; a History failure, or none. A folder that holds anything but plain files is refused.
Failure checkOutHistoryFolder(const History &history, const QString &commit, const QString &folder,
                              const QString &target);
