#pragma once

#include "tester/TesterState.h"

#include <QJsonObject>
#include <QStringList>

// How kvlctl shows what a tester holds.

// "Serial number: ...", "Model: ...", "Product slots: 4 of 10 used".
QStringList summaryLines(const TesterState &state);
// One line per slot: number, product name or "Available", the name line.
QStringList slotLines(const TesterState &state);
// Both, as send, delete and restore show them at the end.
QStringList allLines(const TesterState &state);

// Serial number, model and slot counts.
QJsonObject summaryJson(const TesterState &state);
// The slot counts and a "slots" array.
QJsonObject slotsJson(const TesterState &state);
// Both: everything the tester holds.
QJsonObject fullJson(const TesterState &state);
