/*
 * Runs backup, comparison, sync and restore on the link of one TesterSession, which each call asks
 * for again instead of keeping it. Backup, sync and restore pass the work on to backupTester() and
 * runSyncPipeline(), while compareWith() reads and compares here and writes nothing.
 */
#include "fleet/TesterOperations.h"

#include "tester/TesterSession.h"

BackupResult TesterOperations::backUp(const QString &target, const BackupOptions &options,
                                      const Progress &progress, const CancelCheck &cancelled)
{
    return backupTester(m_session.link(), target, options, progress, cancelled);
}

TesterOperations::Comparison TesterOperations::compareWith(const FileSet &folder, bool engineering,
                                                           const Progress &progress,
                                                           const CancelCheck &cancelled)
{
    // An early return leaves `entries` and `counted` empty, which makes differs() false, so a
    // caller must ask ok() first.
    Comparison result;
    result.tester = TesterFiles::read(m_session.link(), comparedKinds(folder, engineering),
                                      progress, cancelled);
    if (result.tester.cancelled) {
        result.failure = Failure::of(Failure::What::Stopped, QString());
        result.failure.cancelled = true;
        return result;
    }
    if (result.tester.error != TesterLink::Error::None) {
        result.failure = Failure::of(result.tester.error);
        return result;
    }
    if (result.tester.emptyProductSlot) {
        result.failure = Failure::of(Failure::What::EmptySlot,
                                     QStringLiteral("Slot %1 did not read as a product file.")
                                         .arg(result.tester.emptyProductSlot));
        return result;
    }
    // Compared against the result's own copy of the set, since the entries point into it and go
    // out together with it.
    result.entries = compareSets(result.tester.set, folder, {engineering});
    // The same rules as the check that ends a sync with prune.
    LineRules rules;
    // Engineering alone is not enough: a tester's own files may be listed, but they count only
    // when this folder could send them to this tester.
    rules.identity =
        identityRefusal(folder, result.tester.state.identity.serialNumber, engineering).isEmpty();
    // One value per entry, in the same order, so an index fits both lists.
    for (const FileComparison &entry : std::as_const(result.entries))
        result.counted << countsAgainst(entry, folder, rules);
    return result;
}

PipelineResult TesterOperations::syncWith(const FileSet &folder, const QString &folderName,
                                          PipelineOptions options, const Progress &progress,
                                          const ConfirmPlan &confirm, const CancelCheck &cancelled)
{
    // `options` is a copy: whatever source the caller set is replaced here, and the caller's own
    // object stays unchanged.
    options.source = SyncSource::Reference;
    return runSyncPipeline(m_session.link(), folder, folderName, options, progress, confirm,
                           cancelled);
}

PipelineResult TesterOperations::restoreFrom(const FileSet &backup, const QString &folderName,
                                             PipelineOptions options, const Progress &progress,
                                             const ConfirmPlan &confirm,
                                             const CancelCheck &cancelled)
{
    // Refused before the tester is asked, so the result holds only the failure and an empty plan.
    if (Failure refused = notABackup(backup, folderName); refused.failed()) {
        PipelineResult result;
        result.failure = std::move(refused);
        return result;
    }
    // This source turns on the pipeline's check that the backup's serial number is that of the
    // tester.
    options.source = SyncSource::Backup;
    return runSyncPipeline(m_session.link(), backup, folderName, options, progress, confirm,
                           cancelled);
}
