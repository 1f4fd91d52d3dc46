/*
 * Takes one snapshot of a tester over its link, the identity first and then the slot list, and
 * renders it as text lines or as JSON. Rendering uses only the stored data and does not look at
 * the error, so a caller has to check that after the read and before it relies on the output.
 * Slots are numbered from 1 in both forms.
 */
#include "app/kvlctl/TesterState.h"

#include <QJsonArray>

namespace {

// Strict: the window takes an unreadable reply for an empty one, a script must not.
TesterLink::Error firstError(TesterLink::Error a, TesterLink::Error b)
{
    // The first argument wins when both failed; None comes back only if both are None.
    return a != TesterLink::Error::None ? a : b;
}

} // namespace

TesterState TesterState::read(TesterLink &link)
{
    TesterState state;
    state.identity = link.readIdentity();
    // Asked for even when the identity could not be read; if both fail, the identity's error is
    // the one reported.
    state.listing = link.listSlots();
    state.error = firstError(state.identity.error, state.listing.error);
    return state;
}

QStringList TesterState::summaryLines() const
{
    return {QStringLiteral("Serial number: ") + identity.serialNumber,
            QStringLiteral("Model: ") + identity.model,
            QStringLiteral("Product slots: %1 of %2 used")
                .arg(listing.usedSlots())
                .arg(listing.slotCount)};
}

QStringList TesterState::slotLines() const
{
    QStringList lines;
    for (int i = 0; i < listing.entries.size(); ++i) {
        const TesterLink::Slot &slot = listing.entries.at(i);
        const QString name = slot.isFree() ? QStringLiteral("Available") : slot.name;
        // The number is right-aligned to 3 and the name padded to 24, so the name lines start in
        // one column; a longer name is not cut and pushes its name line right.
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(i + 1, 3)
                           .arg(name, -24)
                           .arg(QString::fromLatin1(slot.nameLine));
        // Padding leaves blanks when the name line is empty: "Available" has 9 characters, so 15
        // spaces would follow it.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

QJsonObject TesterState::summaryJson() const
{
    return {{QStringLiteral("serialNumber"), identity.serialNumber},
            {QStringLiteral("model"), identity.model},
            {QStringLiteral("slotCount"), listing.slotCount},
            {QStringLiteral("usedSlots"), listing.usedSlots()},
            {QStringLiteral("freeSlots"), listing.freeSlots}};
}

QJsonObject TesterState::slotsJson() const
{
    QJsonArray slotArray;
    for (int i = 0; i < listing.entries.size(); ++i) {
        const TesterLink::Slot &slot = listing.entries.at(i);
        QJsonObject entry{{QStringLiteral("slot"), i + 1}, {QStringLiteral("free"), slot.isFree()}};
        // A free slot gets neither name key, so a reader has to look at "free" first.
        if (!slot.isFree()) {
            entry.insert(QStringLiteral("name"), slot.name);
            entry.insert(QStringLiteral("nameLine"), QString::fromLatin1(slot.nameLine));
        }
        slotArray.append(entry);
    }
    return {{QStringLiteral("slotCount"), listing.slotCount},
            {QStringLiteral("usedSlots"), listing.usedSlots()},
            {QStringLiteral("freeSlots"), listing.freeSlots},
            {QStringLiteral("slots"), slotArray}};
}

QJsonObject TesterState::fullJson() const
{
    QJsonObject object = summaryJson();
    // The counts are already in the summary, so only the array is taken over.
    object.insert(QStringLiteral("slots"), slotsJson().value(QStringLiteral("slots")));
    return object;
}
