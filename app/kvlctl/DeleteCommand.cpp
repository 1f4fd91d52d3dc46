// delete --slot N: one product file off the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/TesterState.h"

#include <QJsonObject>

int runDelete(CommandContext &context)
{
    const int slot = context.options().slot;
    if (const int held = context.holdTester(); held != Done)
        return held;
    TesterLink &link = context.link();
    const TesterLink::Listing listing = link.listSlots();
    if (listing.error != TesterLink::Error::None)
        return context.linkFailed(listing.error);
    if (slot > listing.slotCount)
        return context.fail(Failed,
                            QStringLiteral("The KVL has %1 product slots.").arg(listing.slotCount));
    const TesterLink::Slot &entry = listing.entries.at(slot - 1);
    if (entry.isFree())
        return context.fail(Failed, QStringLiteral("Slot %1 is empty.").arg(slot));

    if (const int answer = context.confirmChange(
            QStringLiteral("Delete the product file \"%1\" in slot %2 from the KVL for good?")
                .arg(entry.name)
                .arg(slot));
        answer != Done)
        return answer;
    if (const TesterLink::Error error = link.deleteSlot(slot - 1); error != TesterLink::Error::None)
        return context.linkFailed(error);

    const TesterState state = TesterState::read(link);
    if (state.error != TesterLink::Error::None)
        return context.linkFailed(state.error);
    if (!state.listing.entries.value(slot - 1).isFree())
        return context.fail(Failed, QStringLiteral("The KVL did not delete slot %1.").arg(slot));

    if (context.options().json) {
        context.printJson(
            {{QStringLiteral("deleted"),
              QJsonObject{{QStringLiteral("slot"), slot},
                          {QStringLiteral("name"), entry.name},
                          {QStringLiteral("nameLine"), QString::fromLatin1(entry.nameLine)}}},
             {QStringLiteral("tester"), state.fullJson()}});
        return Done;
    }
    context.console().print(
        QStringLiteral("Deleted \"%1\" from slot %2.").arg(entry.name).arg(slot));
    context.console().print(state.allLines().join(QLatin1Char('\n')));
    return Done;
}
