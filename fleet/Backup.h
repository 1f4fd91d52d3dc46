#pragma once

#include "fleet/FileSet.h"
#include "fleet/Manifest.h"
#include "tester/Failure.h"
#include "tester/TesterLink.h"

#include <QString>
#include <QStringList>

// Every file of the held tester into a new folder, with a manifest. The files
// are written into a hidden folder beside the target, each synced to disk, and
// the folder is renamed into place at the end: a backup is whole or absent.
struct BackupResult
{
    Failure failure;   // the tester or the folder failed, or the tester sent no file
    QString directory; // where the backup is, absolute
    Manifest manifest;
    QStringList notes;              // files left out, and why
    bool unfinishedRemoved = false; // a partial folder was made, and removed on the failure
    bool ok() const { return !failure.failed(); }
};

struct BackupOptions
{
    // So that a call site says only what it sets: {engineering}.
    BackupOptions(bool engineering = false) : engineering(engineering) {}

    bool engineering = false; // the key file too
    // When set, the serial number the backup is filed under: a tester that names another one
    // is not backed up.
    QString expectedSerial;
};

// Checks that `target` can take a backup (new or an empty folder) and that the
// folders above it can be made; a Folder failure, or none. Makes nothing, and
// runs before the tester is touched.
Failure checkBackupTarget(const QString &target);

// The tester's identity is read before and after its files, and with the key file it must
// name the same tester: a backup whose identity changed on the way is refused with the reason.
// A backup that does not come about leaves no folder, nor any it made above
// `target`. A cancel is a Stopped failure that is `cancelled`.
BackupResult backupTester(TesterLink &link, const QString &target, const BackupOptions &options,
                          const Progress &progress = {}, const CancelCheck &cancelled = {});

// Hidden ".NAME.partial-*" folders that a backup killed part-way left in
// `parent`: those that hold the backup's marker file and whose program is gone
// are removed; a folder without the marker is never touched, whatever its name.
// Returns what could not be removed, to be named.
QStringList removeStalePartials(const QString &parent);

// The marker file a backup writes first into its partial folder, and its text.
QString partialMarkerName();
QByteArray partialMarkerText();
