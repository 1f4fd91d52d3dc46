#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <system_error>

class QFileDevice;

// The steps that keep a folder of files whole on disk, for a backup, and its listing.
// DiskFile.cpp, DiskFile_unix.cpp and DiskFile_win.cpp.
namespace DiskFile {

// What was written to the open `file` is on the disk when this returns; the error otherwise.
std::error_code syncToDisk(QFileDevice &file);
// Renames the folder `from` to `to`, taking the place of an empty folder `to`.
std::error_code renameFolder(const QString &from, const QString &to);
// Empty when this user may make files and folders in `folder` (which exists).
std::error_code mayCreateIn(const QString &folder);
// Every name in `folder`, hidden ones included, sorted; none, with the error, when it could
// not be listed to the end: a folder that cannot be read must never look empty.
std::optional<QStringList> listFolder(const QString &folder, std::error_code *error);

// How the system compares the names of files and folders: letter case counts on Linux, not on
// Windows, where "Backups" and "BACKUPS" are one folder.
Qt::CaseSensitivity nameCase();

// The name `path`'s folder lists for it when that differs from its last part in letter case
// only: the system took the name for one that is there (Windows, or a file system that folds
// case). Empty when `path` is there under its own name, or not there.
QString otherCaseName(const QString &path);

} // namespace DiskFile
