// restore DIR: a backup's files back to the tester.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/Manifest.h"
#include "app/kvlctl/OutgoingFile.h"
#include "app/kvlctl/StoredFile.h"
#include "app/kvlctl/TesterState.h"
#include "files/KindWords.h"
#include "files/SendRule.h"
#include "tester/ReportProtocol.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

struct Planned
{
    Manifest::Entry entry;
    OutgoingFile file;
};

} // namespace

int runRestore(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();

    // Everything about the backup is checked before the tester is touched.
    QList<QByteArray> contents;
    QString problem;
    const auto manifest = Manifest::loadChecked(options.argument, &contents, &problem);
    if (!manifest)
        return context.fail(Failed, problem + QStringLiteral(" Nothing was sent."));
    QList<Planned> plan;
    QJsonArray leftOut;
    QStringList notes;
    int products = 0;
    for (int i = 0; i < manifest->files.size(); ++i) {
        const Manifest::Entry &entry = manifest->files.at(i);
        if (!maySend(entry.kind, options.engineering)) {
            const bool never = sendRule(entry.kind) == SendRule::Never;
            const QString reason = never ? QStringLiteral("the KVL never takes this kind of file")
                                         : QStringLiteral("needs --engineering");
            leftOut.append(QJsonObject{{QStringLiteral("file"), entry.file},
                                       {QStringLiteral("kind"), kindWord(entry.kind)},
                                       {QStringLiteral("reason"), reason}});
            if (!never)
                notes << QStringLiteral("%1 is not sent: it %2.").arg(entry.file, reason);
            continue;
        }
        const OutgoingFile file = OutgoingFile::fromBytes(contents.at(i), options.engineering);
        if (!file.isGood() || file.kind != entry.kind)
            return context.fail(Failed, QStringLiteral("%1 in the backup is no good %2 file. "
                                                       "Nothing was sent.")
                                            .arg(entry.file, kindWord(entry.kind)));
        if (entry.kind == FileKind::Product)
            ++products;
        plan << Planned{entry, file};
    }

    if (const int held = context.holdTester(); held != Done)
        return held;
    TesterLink &link = context.link();
    const TesterState before = TesterState::read(link);
    if (before.error != TesterLink::Error::None)
        return context.linkFailed(before.error);
    if (before.identity.serialNumber != manifest->serialNumber && !options.anyTester)
        return context.fail(Failed, QStringLiteral("The backup is of the KVL %1, this one is %2; "
                                                   "add --any-tester to restore it anyway. "
                                                   "Nothing was sent.")
                                        .arg(manifest->serialNumber, before.identity.serialNumber));
    const int freeSlots =
        options.replaceProducts ? before.listing.slotCount : before.listing.freeSlots;
    if (products > freeSlots)
        return context.fail(Failed, QStringLiteral("The backup holds %1 product files and the KVL "
                                                   "has %2 free slots. Nothing was sent.")
                                        .arg(products)
                                        .arg(freeSlots));
    for (const Planned &planned : plan) {
        if (const QString tooLarge = planned.file.capacityProblem(link); !tooLarge.isEmpty())
            return context.fail(Failed, planned.entry.file + QStringLiteral(": ") + tooLarge +
                                            QStringLiteral(" Nothing was sent."));
    }

    QString question = QStringLiteral("Restore %1 files from %2 to the KVL %3?")
                           .arg(plan.size())
                           .arg(options.argument, before.identity.serialNumber);
    const int used = before.listing.usedSlots();
    if (options.replaceProducts && used > 0)
        question += QStringLiteral(" Its %1 product files are deleted first.").arg(used);
    if (const int answer = context.confirmChange(question); answer != Done)
        return answer;

    int step = 0;
    const int steps = plan.size() + (options.replaceProducts ? used : 0);
    if (options.replaceProducts) {
        for (int i = 0; i < before.listing.entries.size(); ++i) {
            if (before.listing.entries.at(i).isFree())
                continue;
            console.progress(++step, steps, QStringLiteral("deleting slot %1").arg(i + 1));
            if (const TesterLink::Error error = link.deleteSlot(i);
                error != TesterLink::Error::None)
                return context.linkFailed(error);
        }
        const TesterLink::Listing emptied = link.listSlots();
        if (emptied.error != TesterLink::Error::None)
            return context.linkFailed(emptied.error);
        if (emptied.usedSlots() != 0)
            return context.fail(Failed, QStringLiteral("The KVL did not delete its product files; "
                                                       "nothing was sent."));
    }
    QJsonArray restored;
    for (const Planned &planned : plan) {
        console.progress(++step, steps, QStringLiteral("sending ") + planned.entry.file);
        const quint8 writeCode = ReportProtocol::writeCode(planned.file.kind);
        if (const TesterLink::Error error = link.writeFile(writeCode, planned.file.bytes);
            error != TesterLink::Error::None)
            return context.linkFailed(error);
        QJsonObject sent{{QStringLiteral("file"), planned.entry.file},
                         {QStringLiteral("kind"), kindWord(planned.entry.kind)}};
        if (planned.entry.kind == FileKind::Product)
            sent.insert(QStringLiteral("backupSlot"), planned.entry.slot);
        restored.append(sent);
    }
    console.endProgress();

    // The tester does not answer a write; what it holds now tells whether all arrived.
    const TesterState after = TesterState::read(link);
    if (after.error != TesterLink::Error::None)
        return context.linkFailed(after.error);
    const int expectedUsed = (options.replaceProducts ? 0 : used) + products;
    if (after.listing.usedSlots() != expectedUsed)
        return context.fail(Failed, QStringLiteral("The KVL holds %1 product files where %2 were "
                                                   "expected: not every product file was stored.")
                                        .arg(after.listing.usedSlots())
                                        .arg(expectedUsed));
    for (const Planned &planned : plan) {
        if (planned.file.kind == FileKind::Product)
            continue;
        const StoredFile back = StoredFile::read(link, planned.file.kind);
        if (back.error != TesterLink::Error::None)
            return context.linkFailed(back.error);
        if (back.bytes != planned.file.asReadBack())
            return context.fail(
                Failed, QStringLiteral("The KVL did not store %1.").arg(planned.entry.file));
    }

    for (const QString &note : notes)
        console.error(note);
    if (options.json) {
        context.printJson({{QStringLiteral("restored"), restored},
                           {QStringLiteral("leftOut"), leftOut},
                           {QStringLiteral("tester"), after.fullJson()}});
        return Done;
    }
    console.print(
        QStringLiteral("Restored %1 files from %2.").arg(plan.size()).arg(options.argument));
    console.print(after.allLines().join(QLatin1Char('\n')));
    return Done;
}
