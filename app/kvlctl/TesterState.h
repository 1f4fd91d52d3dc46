#pragma once

#include "tester/TesterLink.h"

#include <QJsonObject>
#include <QStringList>

// What the held tester holds: who it is and its product slots, read fresh,
// and the ways kvlctl shows it.
struct TesterState
{
    TesterLink::Error error = TesterLink::Error::None; // the first error met
    TesterLink::Identity identity;
    TesterLink::Listing listing;

    static TesterState read(TesterLink &link);

    // "Serial number: ...", "Model: ...", "Product slots: 4 of 10 used".
    QStringList summaryLines() const;
    // One line per slot: number, product name or "Available", the name line.
    QStringList slotLines() const;
    // Both, as send, delete and restore show them at the end.
    QStringList allLines() const { return summaryLines() + slotLines(); }

    // Serial number, model and slot counts.
    QJsonObject summaryJson() const;
    // The slot counts and a "slots" array.
    QJsonObject slotsJson() const;
    // Both: everything the tester holds.
    QJsonObject fullJson() const;
};
