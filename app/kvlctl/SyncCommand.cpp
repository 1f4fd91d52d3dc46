// sync DIR: bring the tester to a reference folder.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"

#include <QJsonArray>
#include <QJsonObject>

ExitCode runSync(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();
    const FileSet folder = readReference(context, options.argument);

    context.holdTester();
    TesterLink &link = context.link();
    QList<FileKind> kinds{FileKind::Language};
    if (options.engineering)
        kinds << FileKind::Normalization << FileKind::Key;
    const TesterFiles before = TesterFiles::read(link, kinds, context.progress());
    console.endProgress();
    context.check(before.error);
    if (before.emptyProductSlot)
        context.fail(
            ExitCode::Failed,
            QStringLiteral("Slot %1 did not read as a product file.").arg(before.emptyProductSlot));

    SyncOptions sync;
    sync.engineering = options.engineering;
    sync.prune = options.prune;
    const SyncPlan plan = planSync(before, folder, sync);
    const QString pruneOption = options.prune ? QString() : QStringLiteral("--prune");

    if (options.dryRun) {
        if (options.json) {
            QJsonArray steps;
            for (const SyncStep &step : plan.steps)
                steps.append(stepJson(step));
            QJsonArray left;
            for (const SetFile *file : plan.left)
                left.append(file->file);
            context.printJson({{QStringLiteral("plan"), steps},
                               {QStringLiteral("left"), left},
                               {QStringLiteral("fits"), plan.fits()},
                               {QStringLiteral("freeSlots"), plan.freeSlots},
                               {QStringLiteral("slotsShort"), plan.shortBy}});
        } else {
            for (const SyncStep &step : plan.steps)
                console.print(stepText(step));
            for (const SetFile *file : plan.left)
                console.print(QStringLiteral("leave %1 (%2): already on the KVL")
                                  .arg(file->file, kindWord(file->kind)));
            if (plan.steps.isEmpty())
                console.print(QStringLiteral("Nothing to do: the KVL holds %1 as it is.")
                                  .arg(options.argument));
        }
        checkPlanFits(context, plan, link, options.argument, pruneOption);
        return ExitCode::Done;
    }

    checkPlanFits(context, plan, link, options.argument, pruneOption);
    if (!plan.writesNothing()) {
        context.confirmChange(QStringLiteral("Sync the KVL %1 to %2: %3 sends and %4 deletes?")
                                  .arg(before.state.identity.serialNumber, options.argument)
                                  .arg(plan.steps.size() - plan.productDeletes)
                                  .arg(plan.productDeletes));
        runPlan(context, link, plan, QStringLiteral("sync"));
    }

    // Read back: the tester's word for what it holds now.
    const TesterFiles after = TesterFiles::read(link, kinds);
    context.check(after.error);
    const QList<FileComparison> mismatches = syncMismatches(after, folder, sync);
    if (options.json) {
        QJsonArray steps;
        for (const SyncStep &step : plan.steps)
            steps.append(stepJson(step));
        QJsonArray differing;
        for (const FileComparison &entry : mismatches)
            differing.append(comparisonJson(entry));
        context.printJson({{QStringLiteral("done"), steps},
                           {QStringLiteral("differs"), differing},
                           {QStringLiteral("tester"), fullJson(after.state)}});
    } else {
        for (const SyncStep &step : plan.steps)
            console.print(stepText(step));
        console.print(
            QStringLiteral("%1 files already on the KVL were left alone.").arg(plan.left.size()));
        console.print(allLines(after.state).join(QLatin1Char('\n')));
    }
    if (!mismatches.isEmpty()) {
        QStringList lines;
        for (const FileComparison &entry : mismatches)
            lines << comparisonLine(entry);
        context.fail(
            ExitCode::Differs,
            QStringLiteral("The KVL does not hold %1 as it is:\n  ").arg(options.argument) +
                lines.join(QStringLiteral("\n  ")));
    }
    return ExitCode::Done;
}
