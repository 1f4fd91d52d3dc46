/*
 * Makes a folder path level by level from the top, stopping at the first level that fails and
 * leaving those already made.
 */
#include "files/CreateFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

bool isFolder(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QString createFolders(const QString &path, QStringList *made)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype end = 0;
    while (end >= 0) {
        // Searching from end + 1 skips the leading slash: "/a/b" gives "/a", then -1 for the whole
        // path, which ends the loop.
        end = absolute.indexOf(QLatin1Char('/'), end + 1);
        const QByteArray part = QFile::encodeName(end < 0 ? absolute : absolute.left(end));
        if (isFolder(part))
            continue;
        if (::mkdir(part.constData(), 0777) == 0) {
            if (made)
                *made << QFile::decodeName(part);
            continue;
        }
        // A folder that appeared since the check above counts as success but is not listed in
        // `made`; a plain file in the way is reported as ENOTDIR.
        if (!(errno == EEXIST && isFolder(part))) {
            const int error = errno == EEXIST ? ENOTDIR : errno;
            return QString::fromLocal8Bit(std::strerror(error));
        }
    }
    return QString();
}
