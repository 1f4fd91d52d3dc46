// send FILE: one PC file to the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/PcFileWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"
#include "tester/OutgoingFile.h"
#include "tester/ReportProtocol.h"
#include "tester/SendCheck.h"
#include "tester/StoredFile.h"

#include <QJsonObject>

ExitCode runSend(CommandContext &context)
{
    const Options &options = context.options();
    // Everything about the file is checked before the tester is touched.
    const OutgoingFile file = OutgoingFile::fromBytes(loadPcFile(options.argument));
    checkSendKind(file.kind, options.engineering);

    context.holdTester();
    TesterLink &link = context.link();
    const TesterLink::Listing before = link.listSlots();
    context.check(before.error);
    if (const SendCheck check = checkSend(file.kind, file.bytes, options.engineering, link);
        !check.ok())
        throw sendRefusal(check, *file.kind);

    const bool product = file.kind == FileKind::Product;
    const QString kind = kindWord(*file.kind);
    context.confirmChange(
        QStringLiteral("Send the %1 file %2 to the KVL?").arg(kind, options.argument));
    context.check(link.writeFile(ReportProtocol::writeCode(*file.kind), file.bytes));

    // The tester does not answer a write; what it holds afterwards tells.
    const TesterState state = TesterState::read(link);
    context.check(state.error);
    bool stored = state.listing.usedSlots() == before.usedSlots() + 1;
    if (!product) {
        const StoredFile back = StoredFile::read(link, *file.kind);
        context.check(back.error);
        stored = back.bytes == ReportProtocol::asReadBack(file.bytes);
    }
    if (!stored)
        context.fail(ExitCode::Failed,
                     QStringLiteral("The KVL did not store the %1 file.").arg(kind));

    if (options.json) {
        context.printJson(
            {{QStringLiteral("sent"), QJsonObject{{QStringLiteral("file"), options.argument},
                                                  {QStringLiteral("kind"), kind},
                                                  {QStringLiteral("bytes"), file.bytes.size()}}},
             {QStringLiteral("tester"), fullJson(state)}});
        return ExitCode::Done;
    }
    context.console().print(QStringLiteral("Sent the %1 file %2 (%3 bytes).")
                                .arg(kind, options.argument)
                                .arg(file.bytes.size()));
    context.console().print(allLines(state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
