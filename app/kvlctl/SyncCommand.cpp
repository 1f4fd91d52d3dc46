// sync DIR: bring the tester to a reference folder.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"

#include "fleet/TesterOperations.h"

#include <QJsonArray>
#include <QJsonObject>

// Runs the sync through TesterOperations, then reports in stages: notes, the plan of a dry run or
// the state read back, and last the failure. The failure is thrown at the end so that what led to
// it is already on the screen.
ExitCode runSync(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();
    // Read before the tester is held, so a bad folder fails the command without touching the
    // tester.
    const FileSet folder = readReference(context, options.argument);

    context.holdTester();
    PipelineOptions pipeline;
    pipeline.engineering = options.engineering;
    pipeline.prune = options.prune;
    pipeline.dryRun = options.dryRun;
    const PipelineResult result =
        TesterOperations(context.session())
            .syncWith(
                folder, options.argument, pipeline, context.progress(),
                [&](const PipelineResult &planned) {
                    // Ends the progress display before the question is printed. confirmChange
                    // fails the command on a "no", so the return below is reached only with
                    // consent.
                    console.endProgress();
                    context.confirmChange(planQuestion(
                        QStringLiteral("Sync the KVL %1 to %2")
                            .arg(planned.before.state.identity.serialNumber, options.argument),
                        planned.plan, context.errorColours()));
                    return true;
                });
    // Needed again here, as the progress may have gone on after the question, or no question was
    // asked.
    console.endProgress();
    for (const QString &note : notSentNotes(result))
        context.note(note);
    const Colours &colours = context.outputColours();
    const SyncPlan &plan = result.plan;

    // A dry run shows its plan before any refusal of it.
    if (options.dryRun && result.before.error == TesterLink::Error::None &&
        !result.before.emptyProductSlot && result.failure.what != Failure::What::Folder) {
        // The conditions above ask for a tester that was read without error, no empty product slot
        // and a folder that was not refused. A plan that lacks slots still gets here: it is shown
        // with "fits" and "slotsShort", and the failure follows below.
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
                console.print(paintedStep(colours, step));
            for (const SetFile *file : plan.left)
                console.print(colours.paint(Colours::Tint::Faint, leaveText(*file)));
            // Judged by the steps alone, so files left as they are may be listed just above this
            // line.
            if (plan.steps.isEmpty())
                console.print(QStringLiteral("Nothing to do: the KVL holds %1 as it is.")
                                  .arg(options.argument));
        }
    }
    // True after a sync that ended well, or one whose files were sent but do not match afterwards.
    // After other failures the state is not printed and only the failure speaks; a dry run has
    // shown its plan instead.
    const bool readBack = result.after.error == TesterLink::Error::None && !options.dryRun &&
                          (result.ok() || result.failure.what == Failure::What::NotInLine);
    if (readBack) {
        if (options.json) {
            QJsonArray steps;
            for (const SyncStep &step : plan.steps)
                steps.append(stepJson(step));
            QJsonArray differing;
            for (const FileComparison &entry : result.differing)
                differing.append(comparisonJson(entry));
            context.printJson({{QStringLiteral("done"), steps},
                               {QStringLiteral("differs"), differing},
                               {QStringLiteral("tester"), fullJson(result.after.state)}});
        } else if (!options.quiet) {
            // --quiet holds back this text, but not the JSON above nor the failure below.
            for (const SyncStep &step : plan.steps)
                console.print(paintedStep(colours, step));
            if (!plan.left.isEmpty())
                console.print(leftAloneText(plan.left.size()));
            console.print(allLines(result.after.state).join(QLatin1Char('\n')));
        }
    }
    // A tester still not in line ends with the Differs code here, where restore passes Failed. The
    // --prune hint is left empty when the option was already given.
    if (!result.ok())
        throw pipelineFailure(result, QStringLiteral("sync"), options.argument, ExitCode::Differs,
                              options.prune ? QString() : QStringLiteral("--prune"));
    return ExitCode::Done;
}
