#pragma once

#include "bench/Row.h"

#include <QList>

// kvlctl with many simulated testers on the bus: watch with a fleet plugged in at once against
// one tester alone, also with testers that answer late as on USB, sync of a tester that already
// matches, and watch's memory and descriptors across `plugCycles` plug-ins.
QList<Row> fleetRows(int repetitions, int plugCycles);
