#pragma once

#include "fleet/Backup.h"
#include "fleet/FileSet.h"
#include "fleet/SyncPipeline.h"
#include "tester/Failure.h"

#include <QList>
#include <QString>

class TesterSession;

// The long operations over the tester a session holds: backup, compare, sync and restore.
// They belong to the fleet, not to the tester, so the session knows nothing of folders.
class TesterOperations
{
public:
    explicit TesterOperations(TesterSession &session) : m_session(session) {}

    // For the window's KVL menu and for kvlctl alike. Each
    // tells how far it is, asks `cancelled` between two exchanges and returns
    // what happened; the ones that write ask `confirm` before the first write.

    // Every stored file into the new folder `target`, with a manifest; a cancel
    // leaves no folder.
    BackupResult backUp(const QString &target, const BackupOptions &options,
                        const Progress &progress = {}, const CancelCheck &cancelled = {});

    struct Comparison
    {
        TesterFiles tester;            // what was read
        QList<FileComparison> entries; // one per file; they point into `tester` and the folder
        QList<bool> counted;           // per entry: it counts as a difference
        Failure failure;               // the tester could not be compared: why (cancelled: Stopped)
        bool differs() const { return counted.contains(true); }
        bool ok() const { return !failure.failed(); }
    };
    // The tester against `folder` (a backup or a folder of PC files), under the
    // rules of the check that ends a sync with prune. `folder` must outlive the result.
    Comparison compareWith(const FileSet &folder, bool engineering, const Progress &progress = {},
                           const CancelCheck &cancelled = {});

    // Brings the tester in line with `folder` (sync; with options.dryRun, only
    // its plan and checks). `folder` must outlive the result.
    PipelineResult syncWith(const FileSet &folder, const QString &folderName,
                            PipelineOptions options, const Progress &progress = {},
                            const ConfirmPlan &confirm = {}, const CancelCheck &cancelled = {});
    // A backup's files back to the tester: a folder that is no backup is refused.
    PipelineResult restoreFrom(const FileSet &backup, const QString &folderName,
                               PipelineOptions options, const Progress &progress = {},
                               const ConfirmPlan &confirm = {}, const CancelCheck &cancelled = {});

private:
    TesterSession &m_session;
};
