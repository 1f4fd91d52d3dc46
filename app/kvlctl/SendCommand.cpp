// send FILE: one PC file to the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/OutgoingFile.h"
#include "app/kvlctl/StoredFile.h"
#include "app/kvlctl/TesterState.h"
#include "files/KindWords.h"
#include "tester/ReportProtocol.h"

#include <QJsonObject>

int runSend(CommandContext &context)
{
    const Options &options = context.options();
    const OutgoingFile file = OutgoingFile::load(options.argument, options.engineering);
    if (!file.isGood())
        return context.fail(file.code, file.problem);

    if (const int held = context.holdTester(); held != Done)
        return held;
    TesterLink &link = context.link();
    const TesterLink::Listing before = link.listSlots();
    if (before.error != TesterLink::Error::None)
        return context.linkFailed(before.error);
    const bool product = file.kind == FileKind::Product;
    if (product && before.freeSlots <= 0)
        return context.fail(Failed, QStringLiteral("No more product files can be stored: delete "
                                                   "one first (kvlctl delete --slot N)."));
    if (const QString problem = file.capacityProblem(link); !problem.isEmpty())
        return context.fail(Failed, problem);

    const QString kind = kindWord(file.kind);
    if (const int answer = context.confirmChange(
            QStringLiteral("Send the %1 file %2 to the KVL?").arg(kind, options.argument));
        answer != Done)
        return answer;
    if (const TesterLink::Error error =
            link.writeFile(ReportProtocol::writeCode(file.kind), file.bytes);
        error != TesterLink::Error::None)
        return context.linkFailed(error);

    // The tester does not answer a write; what it holds afterwards tells.
    const TesterState state = TesterState::read(link);
    if (state.error != TesterLink::Error::None)
        return context.linkFailed(state.error);
    bool stored = state.listing.usedSlots() == before.usedSlots() + 1;
    if (!product) {
        const StoredFile back = StoredFile::read(link, file.kind);
        if (back.error != TesterLink::Error::None)
            return context.linkFailed(back.error);
        stored = back.bytes == file.asReadBack();
    }
    if (!stored)
        return context.fail(Failed, QStringLiteral("The KVL did not store the %1 file.").arg(kind));

    if (options.json) {
        context.printJson(
            {{QStringLiteral("sent"), QJsonObject{{QStringLiteral("file"), options.argument},
                                                  {QStringLiteral("kind"), kind},
                                                  {QStringLiteral("bytes"), file.bytes.size()}}},
             {QStringLiteral("tester"), state.fullJson()}});
        return Done;
    }
    context.console().print(QStringLiteral("Sent the %1 file %2 (%3 bytes).")
                                .arg(kind, options.argument)
                                .arg(file.bytes.size()));
    context.console().print(state.allLines().join(QLatin1Char('\n')));
    return Done;
}
