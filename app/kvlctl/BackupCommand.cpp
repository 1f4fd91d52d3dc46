// backup DIR: every stored file into a new folder, with a manifest.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/KindWords.h"
#include "fleet/Backup.h"
#include "fleet/History.h"
#include "fleet/HistoryBackup.h"
#include "fleet/HistoryRecorder.h"
#include "fleet/TesterOperations.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// backup --history REPO: the backup goes into the tester's folder of a git history.
ExitCode backUpIntoHistory(CommandContext &context)
{
    const Options &options = context.options();
    // Opened before the tester is held, so a repository that cannot be used ends the command
    // without the tester being touched.
    Outcome<History> history = History::open(options.history);
    if (!history)
        context.fail(history.failure());

    context.holdTester();
    const HistoryBackup taken =
        backupForHistory(context.link(), *history, {options.engineering}, context.progress());
    // Ended before check() can throw, so the progress display is closed after a failed backup too.
    context.console().endProgress();
    const BackupResult &backup = taken.backup;
    context.check(backup.failure);
    for (const QString &note : backup.notes)
        context.note(note);
    // The tester is free for other programs during the commit and the push, which may pause
    // between tries.
    context.session().release(); // the rest is the repository's

    // The history is moved into the recorder, so `history` must not be used from here on.
    HistoryRecorder recorder(std::move(*history), RetryPolicy::oneShot());
    const Outcome<History::Recorded> outcome = recorder.record(taken);
    if (!outcome)
        context.fail(outcome.failure());
    const History::Recorded &recorded = *outcome;
    for (const QString &note : recorded.notes)
        context.note(note);
    // With --json the summary goes into the object at the end instead, which keeps standard output
    // one JSON document. The text shows the first 10 characters of the commit, the object all of
    // it.
    if (!options.json)
        context.say(recorded.changed ? recorded.summary + QStringLiteral("  (commit ") +
                                           recorded.commit.left(10) + QLatin1Char(')')
                                     : recorded.summary);
    // The callback gets the pause in milliseconds and shows it in seconds: 1500 reads as "1.5 s".
    const History::Pushed pushed =
        recorder.publish([&context](const Failure &failure, int pauseMs) {
            context.note(QStringLiteral("%1 Trying again in %2 s.")
                             .arg(failure.describe())
                             .arg(pauseMs / 1000.0));
        });
    for (const QString &note : pushed.notes)
        context.note(note);
    // Stays "none" for every state other than Pushed and Failed.
    QString pushWord = QStringLiteral("none");
    if (pushed.state == History::Pushed::State::Pushed) {
        pushWord = QStringLiteral("pushed");
        if (!options.json)
            context.say(QStringLiteral("Pushed to %1.").arg(pushed.upstream));
    } else if (pushed.state == History::Pushed::State::Failed) {
        // Goes to the console directly and not through note(), so --quiet does not hide a failed
        // push.
        pushWord = QStringLiteral("failed");
        // The commit is safe in the repository; the next push carries it.
        context.console().error(QStringLiteral("Not pushed to %1: %2 The commits stay here, and "
                                               "the next push carries them.")
                                    .arg(pushed.upstream, pushed.failure.describe()));
    }
    if (options.json)
        context.printJson(
            {{QStringLiteral("folder"), recorded.folder},
             {QStringLiteral("changed"), recorded.changed},
             {QStringLiteral("summary"), recorded.summary},
             {QStringLiteral("changes"), historyDifferencesJson(recorded.differences)},
             {QStringLiteral("commit"), recorded.commit},
             {QStringLiteral("push"), pushWord},
             {QStringLiteral("notes"), QJsonArray::fromStringList(pushed.notes)},
             {QStringLiteral("manifest"), backup.manifest.toJson()}});
    // The record is safe here, but the fleet does not have it yet.
    return pushed.state == History::Pushed::State::Failed ? ExitCode::Failed : ExitCode::Done;
}

} // namespace

ExitCode runBackup(CommandContext &context)
{
    const Options &options = context.options();
    // With --history the DIR argument is not looked at; the repository decides where the files go.
    if (!options.history.isEmpty())
        return backUpIntoHistory(context);
    // Throws on an unusable DIR before the tester is held and before the reading of its files
    // begins.
    context.check(checkBackupTarget(options.argument));

    context.holdTester();
    const BackupResult backup =
        TesterOperations(context.session())
            .backUp(options.argument, {options.engineering}, context.progress());
    context.console().endProgress();
    context.check(backup.failure);

    for (const QString &note : backup.notes)
        context.note(note);
    // Tested before --quiet, so the two together still print the object.
    if (options.json) {
        context.printJson({{QStringLiteral("directory"), backup.directory},
                           {QStringLiteral("manifest"), backup.manifest.toJson()}});
        return ExitCode::Done;
    }
    if (options.quiet)
        return ExitCode::Done;
    // The serial number and the folder go in through one arg() call, so a "%3" inside the first is
    // not taken for the place of the second.
    context.console().print(QStringLiteral("Backed up %1 files of the KVL %2 into %3:")
                                .arg(backup.manifest.files.size())
                                .arg(backup.manifest.serialNumber, backup.directory));
    for (const Manifest::Entry &entry : backup.manifest.files) {
        QString line =
            QStringLiteral("  ") + entry.file + QStringLiteral("  (") + kindWord(entry.kind);
        // Slot 0 means the file belongs to no slot and adds nothing; slot 3 adds ", slot 3" before
        // the closing bracket.
        if (entry.slot)
            line += QStringLiteral(", slot %1").arg(entry.slot);
        context.console().print(line + QLatin1Char(')'));
    }
    return ExitCode::Done;
}
