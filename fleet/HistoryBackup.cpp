/*
 * Takes a tester's backup into a subfolder of a fresh scratch folder and returns the outcome
 * together with the shared owners of that folder and its lock, so the files outlast this call.
 */
#include "fleet/HistoryBackup.h"

HistoryBackup backupForHistory(TesterLink &link, const History &history,
                               const BackupOptions &options, const Progress &progress)
{
    HistoryBackup result;
    result.scratch = std::make_shared<QTemporaryDir>(history.scratchParent() +
                                                     QStringLiteral("/kvl-backup-XXXXXX"));
    // On this path the tester is never contacted and inUse stays null; only the failure in backup
    // tells the caller.
    if (!result.scratch->isValid()) {
        result.backup.failure =
            Failure::of(Failure::What::Folder,
                        QStringLiteral("Cannot create a folder in %1: %2")
                            .arg(history.scratchParent(), result.scratch->errorString()));
        return result;
    }
    // Held locked while this run lives: the next run removes the folder only once it is not.
    result.inUse = std::make_shared<FileLock>();
    result.inUse->tryLock(result.scratch->filePath(QStringLiteral(".in-use")),
                          FileLock::Kind::Made);
    result.backup =
        backupTester(link, result.scratch->filePath(QStringLiteral("backup")), options, progress);
    return result;
}
