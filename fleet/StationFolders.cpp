/*
 * Checks the folders a station is to work in before they are used, and reports the first problem
 * as a Folder failure with a sentence for the user. StationFolders::check compares the configured
 * paths with each other and, for a service, with the temporary folders. The other checks look at
 * what is on disk: type, rights, links and names. Path comparisons go through resolved, samePath
 * and inside, so links and the file system's letter case are treated alike. Nothing here creates
 * or changes a folder.
 */
#include "fleet/StationFolders.h"

#include "files/DiskFile.h"
#include "fleet/ReferenceRights.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

// The path with links resolved as far as it exists, so that two names of one folder compare.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath is empty for a path that does not exist; the absolute path then stands in,
    // so a folder not made yet can still be compared.
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool samePath(const QString &one, const QString &other)
{
    return one.compare(other, DiskFile::nameCase()) == 0;
}

bool inside(const QString &path, const QString &folder)
{
    // A folder counts as inside itself. The slash is added before the prefix test so that
    // /srv/kvl-old is not taken to be inside /srv/kvl; the root folder already ends in one and
    // must not get a second.
    return samePath(path, folder) ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'),
                           DiskFile::nameCase());
}

Failure folderFailure(const QString &text)
{
    return Failure::of(Failure::What::Folder, text);
}

} // namespace

QStringList serviceTemporaryFolders()
{
    return {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
}

QString temporaryFolderOf(const QString &path, const QStringList &temporaryFolders)
{
    const QString written = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Both spellings are needed. A link /tmp/h to /srv/h is caught as written, because the link
    // itself is lost with /tmp; a link /srv/h to /tmp/h is caught only once resolved.
    for (const QString &where : {written, resolved(path)}) {
        for (const QString &temporary : temporaryFolders) {
            if (inside(where, temporary))
                return temporary;
        }
    }
    return {};
}

Failure StationFolders::check(bool underService) const
{
    const std::pair<QString, QString> folders[] = {
        {QStringLiteral("backup folder"), backupTo},
        {QStringLiteral("history"), history},
        {QStringLiteral("reference"), reference},
    };
    for (const auto &[what, path] : folders) {
        // Unset folders are passed over, and outside a service the temporary folders are allowed,
        // as nothing takes them away when a program ends.
        if (path.isEmpty() || !underService)
            continue;
        if (const QString lost = temporaryFolderOf(path); !lost.isEmpty())
            return folderFailure(
                QStringLiteral("The %1 %2 is under %3, which the service has a private copy "
                               "of that is gone when it stops; choose a folder elsewhere, "
                               "such as one below /var/lib/kvl-watch.")
                    .arg(what, path, lost));
    }
    // Takes each pair once: 0 with 1, 0 with 2, 1 with 2. Unset folders are skipped, since two
    // empty paths would otherwise compare as the same folder.
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        for (std::size_t j = i + 1; j < std::size(folders); ++j) {
            const auto &[oneWhat, one] = folders[i];
            const auto &[otherWhat, other] = folders[j];
            if (one.isEmpty() || other.isEmpty())
                continue;
            const QString a = resolved(one);
            const QString b = resolved(other);
            if (samePath(a, b))
                return folderFailure(
                    QStringLiteral("The %1 and the %2 are the same folder, %3; give each a folder "
                                   "of its own, side by side.")
                        .arg(oneWhat, otherWhat, one));
            // Equal paths have returned already, so just one direction can hold here. With the
            // backup folder /srv/kvl and the history /srv/kvl/history, aInB is false, and the
            // message swaps the pair to say that the history is inside the backup folder.
            if (inside(a, b) || inside(b, a)) {
                const bool aInB = inside(a, b);
                return folderFailure(
                    QStringLiteral("The %1 %2 is inside the %3 %4, where a tester's serial number "
                                   "could name it; give each a folder of its own, side by side.")
                        .arg(aInB ? oneWhat : otherWhat, aInB ? one : other,
                             aInB ? otherWhat : oneWhat, aInB ? other : one));
            }
        }
    }
    return {};
}

Failure usableFolder(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    // The tests run from the most basic to the most specific, so the message gives the first
    // reason that applies. A link that leads nowhere counts as missing.
    if (!info.exists())
        return folderFailure(QStringLiteral("The %1 %2 is missing.").arg(what, path));
    if (!info.isDir())
        return folderFailure(QStringLiteral("The %1 %2 is not a folder.").arg(what, path));
    // On a folder, the execute right is the right to enter it; without it the names could be
    // listed but the files not opened.
    if (!info.isReadable() || !info.isExecutable())
        return folderFailure(
            QStringLiteral("The %1 %2 cannot be read by this user.").arg(what, path));
    if (!info.isWritable())
        return folderFailure(
            QStringLiteral("The %1 %2 cannot be written by this user.").arg(what, path));
    return {};
}

Failure referenceProblem(const QString &folder, bool groupMayWrite)
{
    // One that is missing or cannot be read is refused where it is read, with the reason.
    const QFileInfo info(folder);
    if (!info.exists())
        return {};
    // Tested before the folder test, so a reference path that names a file has its rights checked
    // too.
    if (Failure unsafe = ReferenceRights::writableByOthers(info, groupMayWrite); unsafe.failed())
        return unsafe;
    if (!info.isDir())
        return {};
    // Hidden and system entries are included so that none escapes the rights check. Only direct
    // entries are looked at, not what subfolders hold.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link's own mode says nothing: what it names is what is read.
        const QFileInfo target(entry.isSymLink() ? entry.symLinkTarget() : entry.filePath());
        if (!target.exists())
            continue; // reading the folder names it
        if (Failure unsafe = ReferenceRights::writableByOthers(target, groupMayWrite);
            unsafe.failed())
            return unsafe;
    }
    return {};
}

Failure ownTesterFolder(const QString &path)
{
    const QFileInfo info(path);
    // This must come first: isDir and exists follow links, so a link to a folder would pass as a
    // plain folder, and a dangling one as a folder not there yet.
    if (info.isSymLink())
        return folderFailure(QStringLiteral("%1 is a symbolic link; the backups go into "
                                            "folders of their own only.")
                                 .arg(path));
    if (info.exists() && !info.isDir())
        return folderFailure(
            QStringLiteral("%1 is not a folder; the backups go into folders only.").arg(path));
    // Serial numbers that differ only in letter case are two testers, whose backups one
    // folder would mix where the file system takes the two names for one.
    if (const QString other = DiskFile::otherCaseName(path); !other.isEmpty())
        return folderFailure(QStringLiteral("%1 is taken for the folder %2 here, whose name "
                                            "differs only in letter case: another tester's; the "
                                            "backups go into folders of their own only.")
                                 .arg(path, other));
    return {};
}
