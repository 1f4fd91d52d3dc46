// delete --slot N: one product file off the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/TesterText.h"

#include <QJsonObject>

// Checks the slot against a fresh listing before it asks, so the question can name the file and an
// empty slot is refused without one. With 9 slots, --slot 12 ends in "The KVL has 9 product
// slots." The bound is tested before the entry is looked up.
ExitCode runDelete(CommandContext &context)
{
    const int slot = context.options().slot;
    context.holdTester();
    TesterLink &link = context.link();
    const TesterLink::Listing listing = link.listSlots();
    context.check(listing.error);
    if (slot > listing.slotCount)
        context.fail(ExitCode::Failed,
                     QStringLiteral("The KVL has %1 product slots.").arg(listing.slotCount));
    // Taken from the listing made before the deletion: the reports below still need the name when
    // the slot is empty.
    const TesterLink::Slot entry = listing.slot(SlotNumber{slot});
    if (entry.isFree())
        context.fail(ExitCode::Failed, QStringLiteral("Slot %1 is empty.").arg(slot));

    context.confirmChange(
        QStringLiteral("Delete the product file \"%1\" in slot %2 from the KVL for good?")
            .arg(entry.name)
            .arg(slot));
    context.check(link.deleteSlotReadBack(SlotNumber{slot}));

    // The whole state is read anew, both to see that the slot is free now and to report the tester
    // as it is after the change.
    const TesterState state = TesterState::read(link);
    context.check(state.error);
    if (!state.listing.slot(SlotNumber{slot}).isFree())
        context.fail(ExitCode::Failed, QStringLiteral("The KVL did not delete slot %1.").arg(slot));

    if (context.options().json) {
        context.printJson(
            {{QStringLiteral("deleted"),
              QJsonObject{{QStringLiteral("slot"), slot},
                          {QStringLiteral("name"), entry.name},
                          {QStringLiteral("nameLine"), QString::fromLatin1(entry.nameLine)}}},
             {QStringLiteral("tester"), fullJson(state)}});
        return ExitCode::Done;
    }
    context.say(QStringLiteral("Deleted \"%1\" from slot %2.").arg(entry.name).arg(slot));
    context.say(allLines(state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
