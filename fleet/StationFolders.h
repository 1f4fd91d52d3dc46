#pragma once

#include "tester/Failure.h"

#include <QString>
#include <QStringList>

// The folders a station works in, as its settings name them; empty when not set.
struct StationFolders
{
    QString backupTo;
    QString history;
    QString reference;

    // Folders that are the same or one inside another (a serial number could then name the
    // other one), and under a service one in a /tmp that nothing outlives: a Folder failure
    // that names them, or none. Looks at the paths only.
    Failure check(bool underService) const;
};

// The folders a service gets its own of, gone when it stops: /tmp and /var/tmp.
QStringList serviceTemporaryFolders();
// The one of `temporaryFolders` that `path` is in, as written or where its links lead; empty
// when none.
QString temporaryFolderOf(const QString &path,
                          const QStringList &temporaryFolders = serviceTemporaryFolders());

// A folder that is there and that this user may list, read and write; a Folder failure that
// names `what` ("backup folder") and the path, or none.
Failure usableFolder(const QString &path, const QString &what);

// A reference folder, or a file or folder in it, that users other than its owner may write:
// they could add products to every tester, or with a prune delete them. The group kvl may
// write it when `groupMayWrite`. A Folder failure naming the path and its mode, or none.
Failure referenceProblem(const QString &folder, bool groupMayWrite);

// A tester's folder of the backup folder is a plain folder, or not there yet; a symbolic link
// or anything else there is refused, as a Folder failure, and so is a folder the system finds
// under a name that differs only in letter case (another tester's, on Windows).
Failure ownTesterFolder(const QString &path);
