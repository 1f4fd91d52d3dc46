// restore DIR: a backup's files back to the tester, each one only when the
// tester does not hold it as it is in the backup.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"

#include <QJsonArray>
#include <QJsonObject>

ExitCode runRestore(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();
    const QString nothingSent = QStringLiteral(" Nothing was sent.");

    // Everything about the backup is checked before the tester is touched.
    QString problem;
    const auto backup = readFolder(options.argument, &problem);
    if (!backup)
        context.fail(ExitCode::Failed, problem + nothingSent);
    if (!backup->backup)
        context.fail(
            ExitCode::Failed,
            QStringLiteral("%1 has no manifest.json: it is no backup.").arg(options.argument) +
                nothingSent);

    context.holdTester();
    PipelineOptions pipeline;
    pipeline.source = SyncSource::Backup;
    pipeline.engineering = options.engineering;
    pipeline.prune = options.replaceProducts;
    pipeline.anyTester = options.anyTester;
    const PipelineResult result = runSyncPipeline(
        context.link(), *backup, options.argument, pipeline, context.progress(),
        [&](const PipelineResult &planned) {
            console.endProgress();
            const QString serial = planned.before.state.identity.serialNumber;
            context.confirmChange(planQuestion(
                QStringLiteral("Restore %1 to the KVL %2").arg(options.argument, serial),
                planned.plan));
            return true;
        });
    console.endProgress();
    if (!result.ok())
        throw pipelineFailure(
            result, QStringLiteral("restore"), QStringLiteral("the backup"), ExitCode::Failed,
            options.replaceProducts ? QString() : QStringLiteral("--replace-products"));

    const SyncPlan &plan = result.plan;
    for (const QString &note : notSentNotes(result))
        console.error(note);
    QJsonArray leftOut;
    for (const NotSent &entry : result.notSent)
        leftOut.append(QJsonObject{{QStringLiteral("file"), entry.file->file},
                                   {QStringLiteral("kind"), kindWord(entry.file->kind)},
                                   {QStringLiteral("reason"), entry.reason}});
    QJsonArray restored;
    QJsonArray already;
    for (const SyncStep &step : plan.steps)
        restored.append(stepJson(step));
    for (const SetFile *file : plan.left)
        already.append(QJsonObject{{QStringLiteral("file"), file->file},
                                   {QStringLiteral("kind"), kindWord(file->kind)}});
    if (options.json) {
        context.printJson({{QStringLiteral("restored"), restored},
                           {QStringLiteral("alreadyOnTester"), already},
                           {QStringLiteral("leftOut"), leftOut},
                           {QStringLiteral("tester"), fullJson(result.after.state)}});
        return ExitCode::Done;
    }
    console.print(QStringLiteral("Restored %1 from %2.")
                      .arg(counted(plan.steps.size() - plan.productDeletes, QStringLiteral("file"),
                                   QStringLiteral("files")),
                           options.argument));
    for (const SyncStep &step : plan.steps)
        console.print(QStringLiteral("  ") + stepText(step));
    for (const SetFile *file : plan.left)
        console.print(QStringLiteral("  %1: already on the KVL").arg(file->file));
    console.print(allLines(result.after.state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
