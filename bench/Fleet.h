#pragma once

#include "bench/Row.h"

#include <QList>

// kvlctl with many simulated testers on the bus: watch with a fleet plugged in at once against
// one tester alone, also with testers that answer late as on USB, sync of a tester that already
// matches, and watch's memory and descriptors across `plugCycles` plug-ins.
QList<Row> fleetRows(int repetitions, int plugCycles);

// A fleet's git history: backup --history against a plain backup of the same tester, and report
// over 1,000 testers of 10 records each, with the cost of one record at 100 testers beside it.
QList<Row> historyRows(int repetitions);
