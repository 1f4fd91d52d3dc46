#include "files/DiskFile.h"

#include "files/SystemError.h"

#include <QFile>
#include <QFileDevice>

#include <cstdio>

#include <unistd.h>

std::error_code DiskFile::syncToDisk(QFileDevice &file)
{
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
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return lastSystemError();
    return {};
}
