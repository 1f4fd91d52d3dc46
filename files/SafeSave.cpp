#include "files/SafeSave.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeSave {
namespace {

// Writes all of `bytes`; the errno of the failure, 0 when all went out.
int writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;
        done += count;
    }
    return 0;
}

QByteArray readAll(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Outcome inPlace(const QByteArray &path, const QByteArray &bytes, const struct stat *old)
{
    Outcome outcome;
    const bool regular = old && S_ISREG(old->st_mode);
    outcome.existed = regular; // a device or pipe is no file that could be kept
    // Kept in memory, to be put back should the new text not fit.
    const QByteArray previous = regular ? readAll(path) : QByteArray();
    const bool restorable = regular && previous.size() == old->st_size;
    // A pipe without a reader, or a device that would block, is refused at once.
    const int flags = O_WRONLY | O_CLOEXEC | (regular ? O_TRUNC : O_NONBLOCK);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        outcome.stage = Stage::CannotCreate;
        outcome.error = errno;
        return outcome;
    }
    if (const int error = writeAll(fd, bytes); error != 0) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = error;
        outcome.unchanged = !regular;
        if (restorable && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
            writeAll(fd, previous) == 0)
            outcome.unchanged = true;
    } else if (regular && ::fsync(fd) != 0 && errno != EINVAL) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = errno;
        outcome.unchanged = false;
    }
    if (::close(fd) != 0 && outcome.ok()) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = errno;
        outcome.unchanged = false;
    }
    return outcome;
}

Outcome beside(const QByteArray &path, const QByteArray &bytes, const struct stat *old)
{
    Outcome outcome;
    outcome.existed = old != nullptr;
    const QFileInfo info(QFile::decodeName(path));
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        outcome.stage = Stage::CannotCreate;
        outcome.error = errno;
        return outcome;
    }
    mode_t mode = 0;
    if (old) {
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = ::fchmod(fd, mode) != 0 ? errno : 0;
    if (error == 0)
        error = writeAll(fd, bytes);
    // On disk before it takes the old file's name.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        outcome.stage = Stage::CannotWrite;
        outcome.error = error;
    }
    return outcome;
}

} // namespace

Outcome save(const QString &fileName, const QByteArray &bytes)
{
    // A link is followed: the file it names is the one saved.
    QByteArray path = QFile::encodeName(fileName);
    if (char *resolved = ::realpath(path.constData(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    struct stat old;
    if (::stat(path.constData(), &old) != 0) {
        if (errno != ENOENT) {
            Outcome outcome;
            outcome.stage = Stage::CannotCreate;
            outcome.error = errno;
            return outcome;
        }
        return beside(path, bytes, nullptr);
    }
    if (S_ISDIR(old.st_mode)) {
        Outcome outcome;
        outcome.stage = Stage::CannotCreate;
        outcome.error = EISDIR;
        outcome.existed = true;
        return outcome;
    }
    // A file the user may not write is refused, as opening it for writing
    // would be: a new file beside it must not get round its permissions.
    // Root passes, as Unix lets root write it.
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        Outcome outcome;
        outcome.stage = Stage::CannotCreate;
        outcome.error = errno;
        outcome.existed = true;
        return outcome;
    }
    if (!S_ISREG(old.st_mode))
        return inPlace(path, bytes, &old);
    // A new file beside it would break its other links, change its owner, or
    // need a folder we may not write to: then it is written where it is.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const bool replaceable = old.st_nlink == 1 && old.st_uid == ::geteuid() &&
                             ::access(folder.constData(), W_OK | X_OK) == 0;
    return replaceable ? beside(path, bytes, &old) : inPlace(path, bytes, &old);
}

} // namespace SafeSave
