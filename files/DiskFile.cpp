/*
 * Finds the stored spelling of a name by searching its parent folder's listing without regard to
 * case.
 */
#include "files/DiskFile.h"

#include <QFileInfo>

QString DiskFile::otherCaseName(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is recognised only by isSymLink().
    if (!info.exists() && !info.isSymLink())
        return QString();
    std::error_code error;
    const std::optional<QStringList> names = listFolder(info.absolutePath(), &error);
    if (!names || names->contains(info.fileName()))
        return QString();
    for (const QString &name : *names) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}
