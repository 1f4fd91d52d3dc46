// restore DIR: a backup's files back to the tester, each one only when the
// tester does not hold it as it is in the backup. restore --history REPO --at
// COMMIT|DATE: the same, from the tester's folder in a git history at that point.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"
#include "files/SerialFolderName.h"
#include "fleet/History.h"
#include "fleet/HistoryCheckout.h"

#include "fleet/TesterOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonObject>

namespace {

struct HistoryFolder
{
    FileSet set;
    QString name; // "REPO/SERIAL at COMMIT"
};

// restore --history REPO --at COMMIT|DATE: the folder of the held tester's serial number, as it
// was then, written out of the work tree. Nothing is sent before it is read and checked.
HistoryFolder folderFromHistory(CommandContext &context, QTemporaryDir &scratch)
{
    const Options &options = context.options();
    const QString nothingSent = QStringLiteral(" Nothing was sent.");
    // Restore reads a history; it never makes one.
    if (!QFileInfo::exists(QDir(options.history).filePath(QStringLiteral(".git"))))
        context.fail(ExitCode::Failed,
                     QStringLiteral("%1 is no git history.").arg(options.history) + nothingSent);
    const Outcome<History> history = History::open(options.history);
    if (!history)
        context.fail(history.failure(), nothingSent);

    context.holdTester();
    const QString serial = context.session().identity().serialNumber;
    if (serial.isEmpty())
        context.fail(History::noSerialNumber(), nothingSent);
    const QString folder = serialFolderName(serial);
    const Outcome<QString> at = historyCommitAt(*history, options.at, folder);
    if (!at)
        context.fail(at.failure(), nothingSent);
    const QString &commit = *at;
    if (!scratch.isValid())
        context.fail(
            ExitCode::Failed,
            QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()) +
                nothingSent);
    const QString target = scratch.filePath(folder);
    if (const Failure failed = checkOutHistoryFolder(*history, commit, folder, target);
        failed.failed())
        context.fail(failed, nothingSent);
    Outcome<FileSet> set = readFolder(target);
    if (!set)
        context.fail(set.failure(), nothingSent);
    return {std::move(*set),
            QStringLiteral("%1/%2 at %3").arg(history->root(), folder, commit.left(12))};
}

} // namespace

ExitCode runRestore(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();
    const QString nothingSent = QStringLiteral(" Nothing was sent.");

    // Everything about the backup is checked before the tester is touched; a history's folder
    // is known only once the tester says its serial number, and is checked before any send.
    QString source = options.argument;
    QTemporaryDir scratch;
    std::optional<FileSet> backup;
    if (!options.history.isEmpty()) {
        HistoryFolder fromHistory = folderFromHistory(context, scratch);
        backup = std::move(fromHistory.set);
        source = fromHistory.name;
    } else {
        Outcome<FileSet> read = readFolder(options.argument);
        if (!read)
            context.fail(read.failure(), nothingSent);
        backup = std::move(*read);
    }
    // Checked again by the restore itself; here before the tester is touched.
    if (const Failure refused = notABackup(*backup, source); refused.failed())
        context.fail(refused, nothingSent);

    if (options.history.isEmpty())
        context.holdTester();
    PipelineOptions pipeline;
    pipeline.engineering = options.engineering;
    pipeline.prune = options.replaceProducts;
    pipeline.anyTester = options.anyTester;
    const PipelineResult result =
        TesterOperations(context.session())
            .restoreFrom(
                *backup, source, pipeline, context.progress(), [&](const PipelineResult &planned) {
                    console.endProgress();
                    const QString serial = planned.before.state.identity.serialNumber;
                    context.confirmChange(
                        planQuestion(QStringLiteral("Restore %1 to the KVL %2").arg(source, serial),
                                     planned.plan, context.errorColours()));
                    return true;
                });
    console.endProgress();
    if (!result.ok())
        throw pipelineFailure(
            result, QStringLiteral("restore"), QStringLiteral("the backup"), ExitCode::Failed,
            options.replaceProducts ? QString() : QStringLiteral("--replace-products"));

    const SyncPlan &plan = result.plan;
    for (const QString &note : notSentNotes(result))
        context.note(note);
    QJsonArray leftOut;
    for (const NotSent &entry : result.notSent) {
        // "reason" in words, "status" as a token beside it.
        const QString status = entry.neverTaken          ? QStringLiteral("never-sent")
                               : entry.needsEngineering  ? QStringLiteral("needs-engineering")
                               : entry.file->isProduct() ? QStringLiteral("duplicate")
                                                         : QStringLiteral("another-tester");
        leftOut.append(QJsonObject{{QStringLiteral("file"), entry.file->file},
                                   {QStringLiteral("kind"), kindWord(entry.file->kind)},
                                   {QStringLiteral("status"), status},
                                   {QStringLiteral("reason"), entry.reason}});
    }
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
    if (options.quiet)
        return ExitCode::Done;
    const Colours &colours = context.outputColours();
    console.print(restoredText(plan, source));
    for (const SyncStep &step : plan.steps)
        console.print(QStringLiteral("  ") + paintedStep(colours, step));
    for (const SetFile *file : plan.left)
        console.print(QStringLiteral("  ") +
                      colours.paint(Colours::Tint::Faint,
                                    QStringLiteral("%1: already on the KVL").arg(file->file)));
    console.print(allLines(result.after.state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
