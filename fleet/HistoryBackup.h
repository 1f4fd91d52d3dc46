#pragma once

#include "files/FileLock.h"
#include "fleet/Backup.h"
#include "fleet/History.h"

#include <QTemporaryDir>

#include <memory>

// A backup taken for a history: written first into a scratch folder inside the repository's git
// folder, so that a backup that fails leaves the history alone. The scratch folder lives as long
// as this does, marked in use; History::record then takes the files from it. A scratch folder
// that a killed run left behind is removed by the next History::open.
struct HistoryBackup
{
    BackupResult backup; // its failure also when the scratch folder could not be made
    std::shared_ptr<QTemporaryDir> scratch;
    std::shared_ptr<FileLock> inUse; // the marker, held locked

    bool ok() const { return backup.ok(); }
};

HistoryBackup backupForHistory(TesterLink &link, const History &history,
                               const BackupOptions &options, const Progress &progress = {});
