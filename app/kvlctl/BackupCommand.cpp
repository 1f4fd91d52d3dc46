// backup DIR: every stored file into a new folder, with a manifest.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/KindWords.h"
#include "fleet/Backup.h"
#include "fleet/History.h"
#include "fleet/HistoryBackup.h"

#include "fleet/TesterOperations.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// How long a backup waits for another kvlctl recording in the same history: a record takes
// moments, and nothing slow (no push) is done under the lock.
constexpr int kLockWaitMs = 30 * 1000;

// backup --history REPO: the backup is recorded in the history, then pushed in one attempt.
ExitCode backUpIntoHistory(CommandContext &context)
{
    const Options &options = context.options();
    Outcome<History> history = History::open(options.history);
    if (!history)
        context.fail(history.failure());

    context.holdTester();
    const HistoryBackup taken =
        backupForHistory(context.link(), *history, {options.engineering}, context.progress());
    context.console().endProgress();
    const BackupResult &backup = taken.backup;
    context.check(backup.failure);
    for (const QString &note : backup.notes)
        context.console().error(note);
    context.session().release(); // the rest is the repository's
    context.check(history->lock(kLockWaitMs));
    const Outcome<History::Recorded> outcome =
        history->record(backup.directory, backup.manifest, backup.manifest.date);
    history->unlock();
    if (!outcome)
        context.fail(outcome.failure());
    const History::Recorded &recorded = *outcome;
    if (!options.json)
        context.console().print(recorded.changed ? recorded.summary + QStringLiteral("  (commit ") +
                                                       recorded.commit.left(12) + QLatin1Char(')')
                                                 : recorded.summary);
    const History::Pushed pushed = history->publish();
    for (const QString &note : pushed.notes)
        context.console().error(note);
    QString pushWord = QStringLiteral("none");
    if (pushed.state == History::Pushed::State::Pushed) {
        pushWord = QStringLiteral("pushed");
        if (!options.json)
            context.console().print(QStringLiteral("Pushed to %1.").arg(pushed.upstream));
    } else if (pushed.state == History::Pushed::State::Failed) {
        pushWord = QStringLiteral("failed");
    }
    if (options.json)
        context.printJson({{QStringLiteral("folder"), recorded.folder},
                           {QStringLiteral("station"), history->station()},
                           {QStringLiteral("changed"), recorded.changed},
                           {QStringLiteral("summary"), recorded.summary},
                           {QStringLiteral("commit"), recorded.commit},
                           {QStringLiteral("push"), pushWord},
                           {QStringLiteral("notes"), QJsonArray::fromStringList(pushed.notes)},
                           {QStringLiteral("manifest"), backup.manifest.toJson()}});
    // The record is safe in the repository, and the next push carries it; the push failed.
    if (pushed.state == History::Pushed::State::Failed)
        context.fail(pushed.failure, QStringLiteral(" The record stays here, and the next push "
                                                    "carries it."));
    return ExitCode::Done;
}

} // namespace

ExitCode runBackup(CommandContext &context)
{
    const Options &options = context.options();
    if (!options.history.isEmpty())
        return backUpIntoHistory(context);
    context.check(checkBackupTarget(options.argument));

    context.holdTester();
    const BackupResult backup =
        TesterOperations(context.session())
            .backUp(options.argument, {options.engineering}, context.progress());
    context.console().endProgress();
    context.check(backup.failure);

    for (const QString &note : backup.notes)
        context.console().error(note);
    if (options.json) {
        context.printJson({{QStringLiteral("directory"), backup.directory},
                           {QStringLiteral("manifest"), backup.manifest.toJson()}});
        return ExitCode::Done;
    }
    context.console().print(QStringLiteral("Backed up %1 files of the KVL %2 into %3:")
                                .arg(backup.manifest.files.size())
                                .arg(backup.manifest.serialNumber, backup.directory));
    for (const Manifest::Entry &entry : backup.manifest.files) {
        QString line =
            QStringLiteral("  ") + entry.file + QStringLiteral("  (") + kindWord(entry.kind);
        if (entry.slot)
            line += QStringLiteral(", slot %1").arg(entry.slot);
        context.console().print(line + QLatin1Char(')'));
    }
    return ExitCode::Done;
}
