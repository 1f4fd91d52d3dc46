/*
 * Walks the absolute path from the top down, making each missing folder, and stops at the first
 * failure; folders made by then stay and remain listed in `made`.
 */
#include "files/CreateFolders.h"

#include "files/SystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>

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
        // For "/a/b" the parts are "/a" and then "/a/b", where `end` becomes -1 and ends the loop.
        end = absolute.indexOf(QLatin1Char('/'), end + 1);
        const QByteArray part = QFile::encodeName(end < 0 ? absolute : absolute.left(end));
        if (isFolder(part))
            continue;
        if (::mkdir(part.constData(), 0777) == 0) {
            if (made)
                *made << QFile::decodeName(part);
            continue;
        }
        // A folder that appeared between the check and mkdir() counts as success, but is not added
        // to `made`.
        if (!(errno == EEXIST && isFolder(part))) {
            const std::error_code error = errno == EEXIST
                                              ? std::make_error_code(std::errc::not_a_directory)
                                              : lastSystemError();
            return systemMessage(error);
        }
    }
    return QString();
}
