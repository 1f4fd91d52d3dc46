#pragma once

#include "fleet/Backup.h"
#include "fleet/History.h"

#include <QTemporaryDir>

#include <memory>

// A backup taken for a history: written first into a scratch folder of the repository, out of
// the work tree, so that a backup that fails leaves the history alone. The scratch folder lives
// as long as this does; History::record then takes the files from it.
struct HistoryBackup
{
    BackupResult backup; // its failure also when the scratch folder could not be made
    std::shared_ptr<QTemporaryDir> scratch;

    bool ok() const { return backup.ok(); }
};

HistoryBackup backupForHistory(TesterLink &link, const History &history,
                               const BackupOptions &options, const Progress &progress = {});
