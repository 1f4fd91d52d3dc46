/*
 * Turns a tester state that has already been read into text lines or JSON, without talking to the
 * tester. The full forms are put together from the summary and slot forms, so a change to either
 * of those shows up there too. The state's error is not looked at here: a caller checks it first,
 * or a failed read is shown like any other.
 */
#include "app/kvlctl/TesterText.h"

#include <QJsonArray>

QStringList summaryLines(const TesterState &state)
{
    return {QStringLiteral("Serial number: ") + state.identity.serialNumber,
            QStringLiteral("Model: ") + state.identity.model,
            QStringLiteral("Product slots: %1 of %2 used")
                .arg(state.listing.usedSlots())
                .arg(state.listing.slotCount)};
}

QStringList slotLines(const TesterState &state)
{
    QStringList lines;
    for (int i = 0; i < state.listing.entries.size(); ++i) {
        const TesterLink::Slot &slot = state.listing.entries.at(i);
        const QString name = slot.isFree() ? QStringLiteral("Available") : slot.name;
        // Index 0 becomes "  1", then two spaces and the name filled up to 24 characters; widths
        // are minimums, so long names stay whole.
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(i + 1, 3)
                           .arg(name, -24)
                           .arg(QString::fromLatin1(slot.nameLine));
        // Removes the fill after the name when no name line follows, and also blanks that end the
        // name line itself.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

QJsonObject summaryJson(const TesterState &state)
{
    return {{QStringLiteral("serialNumber"), state.identity.serialNumber},
            {QStringLiteral("model"), state.identity.model},
            {QStringLiteral("slotCount"), state.listing.slotCount},
            {QStringLiteral("usedSlots"), state.listing.usedSlots()},
            {QStringLiteral("freeSlots"), state.listing.freeSlots}};
}

QJsonObject slotsJson(const TesterState &state)
{
    QJsonArray slotArray;
    for (int i = 0; i < state.listing.entries.size(); ++i) {
        const TesterLink::Slot &slot = state.listing.entries.at(i);
        // The number counts from 1 as in the text lines, so the first entry is slot 1 in both.
        QJsonObject entry{{QStringLiteral("slot"), i + 1}, {QStringLiteral("free"), slot.isFree()}};
        if (!slot.isFree()) {
            entry.insert(QStringLiteral("name"), slot.name);
            entry.insert(QStringLiteral("nameLine"), QString::fromLatin1(slot.nameLine));
        }
        slotArray.append(entry);
    }
    return {{QStringLiteral("slotCount"), state.listing.slotCount},
            {QStringLiteral("usedSlots"), state.listing.usedSlots()},
            {QStringLiteral("freeSlots"), state.listing.freeSlots},
            {QStringLiteral("slots"), slotArray}};
}

QJsonObject fullJson(const TesterState &state)
{
    QJsonObject object = summaryJson(state);
    // Lifts just the array out of the slot object; its three counts come from the same listing as
    // those in the summary.
    object.insert(QStringLiteral("slots"), slotsJson(state).value(QStringLiteral("slots")));
    return object;
}

QStringList allLines(const TesterState &state)
{
    // The summary comes first, with the slot lines straight after it and no blank line between.
    return summaryLines(state) + slotLines(state);
}
