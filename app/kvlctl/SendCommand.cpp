// send FILE: one PC file to the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/PcFileWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/FileText.h"
#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/SystemError.h"
#include "tester/SendCheck.h"
#include "tester/StoredFile.h"

#include <QJsonObject>

ExitCode runSend(CommandContext &context)
{
    const Options &options = context.options();
    // Everything about the file is checked before the tester is touched.
    const bool fromInput = options.argument == QLatin1String("-");
    const QString name = fromInput ? QStringLiteral("standard input") : options.argument;
    QByteArray bytes;
    if (fromInput) {
        // One byte past the largest file tells one that is too large.
        const Console::Input input = context.console().readInput(PcFile::MaxSize + 1);
        if (input.error)
            context.fail(
                ExitCode::Failed,
                QStringLiteral("Cannot read standard input: %1.").arg(systemMessage(input.error)));
        bytes = checkedPcFile(name, input.bytes);
    } else {
        bytes = loadPcFile(options.argument);
    }
    const FileText file = FileText::fromBytes(bytes);
    checkSendKind(file.kind, options.engineering);

    context.holdTester();
    TesterSession &session = context.session();
    TesterLink &link = context.link();
    const TesterLink::Listing before = session.listSlots();
    context.check(before.error);

    const bool product = fileKindInfo(*file.kind).inSlots;
    const QString kind = kindWord(*file.kind);
    // Asked only once the file passed the send check for this tester; a "no" fails the command.
    const TesterSession::Sent sent = session.send(file, options.engineering, [&] {
        context.confirmChange(QStringLiteral("Send the %1 file %2 to the KVL?").arg(kind, name));
        return true;
    });
    if (!sent.check.ok())
        throw sendRefusal(sent.check, *file.kind);
    context.check(sent.error);

    // The tester does not answer a write; what it holds afterwards tells.
    const TesterState state = TesterState::read(link);
    context.check(state.error);
    bool stored = state.listing.usedSlots() == before.usedSlots() + 1;
    if (!product) {
        const StoredFile back = StoredFile::read(link, *file.kind);
        context.check(back.error);
        stored = back.bytes == TesterSession::asStored(file.bytes);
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
    context.say(
        QStringLiteral("Sent the %1 file %2 (%3 bytes).").arg(kind, name).arg(file.bytes.size()));
    context.say(allLines(state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
