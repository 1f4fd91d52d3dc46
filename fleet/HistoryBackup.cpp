#include "fleet/HistoryBackup.h"

HistoryBackup backupForHistory(TesterLink &link, const History &history,
                               const BackupOptions &options, const Progress &progress)
{
    HistoryBackup result;
    result.scratch = std::make_shared<QTemporaryDir>(history.scratchParent() +
                                                     QStringLiteral("/kvl-backup-XXXXXX"));
    if (!result.scratch->isValid()) {
        result.backup.failure =
            Failure::of(Failure::What::Folder,
                        QStringLiteral("Cannot create a folder in %1: %2")
                            .arg(history.scratchParent(), result.scratch->errorString()));
        return result;
    }
    result.backup =
        backupTester(link, result.scratch->filePath(QStringLiteral("backup")), options, progress);
    return result;
}
