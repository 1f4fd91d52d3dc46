/*
 * Carries out the folder and sync steps with POSIX calls, turning errno into an error code
 * straight after a failure, before another call can overwrite it.
 */
#include "files/DiskFile.h"

#include "files/SystemError.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>

#include <dirent.h>

#include <unistd.h>

std::error_code DiskFile::syncToDisk(QFileDevice &file)
{
    // flush() hands Qt's buffer to the system first, since fsync() covers only data the system
    // already has.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return lastSystemError();
    return {};
}

std::error_code DiskFile::renameFolder(const QString &from, const QString &to)
{
    // rename() takes the place of an empty folder in one step.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return lastSystemError();
    return {};
}

std::error_code DiskFile::mayCreateIn(const QString &folder)
{
    // Adding an entry takes both write and search permission on the folder.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return lastSystemError();
    return {};
}

std::optional<QStringList> DiskFile::listFolder(const QString &folder, std::error_code *error)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        *error = lastSystemError();
        return std::nullopt;
    }
    QStringList names;
    // readdir() returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
        errno = 0;
    }
    *error = errno != 0 ? lastSystemError() : std::error_code();
    ::closedir(dir);
    if (*error)
        return std::nullopt;
    names.sort();
    return names;
}

Qt::CaseSensitivity DiskFile::nameCase()
{
    return Qt::CaseSensitive;
}
