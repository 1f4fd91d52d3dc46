#include "fleet/HistoryBackup.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

HistoryBackup backupForHistory(TesterLink &link, const History &history,
                               const BackupOptions &options, const Progress &progress)
{
    HistoryBackup result;
    result.scratch = std::make_shared<QTemporaryDir>(history.scratchParent() +
                                                     QStringLiteral("/kvl-backup-XXXXXX"));
    if (!result.scratch->isValid()) {
        result.backup.failure =
            Failure::of(Failure::What::Folder,
                        QStringLiteral("Cannot create a folder in %1: %2")
                            .arg(history.scratchParent(), result.scratch->errorString()));
        return result;
    }
    // Held locked while this run lives: the next run removes the folder only once it is not.
    const QString marker = result.scratch->filePath(QStringLiteral(".in-use"));
    const int fd = ::open(QFile::encodeName(marker).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX | LOCK_NB);
        result.inUse = std::shared_ptr<int>(new int(fd), [](int *descriptor) {
            ::close(*descriptor);
            delete descriptor;
        });
    }
    result.backup =
        backupTester(link, result.scratch->filePath(QStringLiteral("backup")), options, progress);
    return result;
}
