#include "files/SafeSave.h"

#include "files/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeSave {
namespace {

// Writes all of `bytes`; the error of the failure, empty when all went out.
std::error_code writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return lastSystemError();
        if (count == 0)
            return std::make_error_code(std::errc::io_error);
        done += count;
    }
    return {};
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
        outcome.error = lastSystemError();
        return outcome;
    }
    if (const std::error_code error = writeAll(fd, bytes)) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = error;
        outcome.unchanged = !regular;
        if (restorable && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
            !writeAll(fd, previous))
            outcome.unchanged = true;
    } else if (regular && ::fsync(fd) != 0 && errno != EINVAL) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = lastSystemError();
        outcome.unchanged = false;
    }
    if (::close(fd) != 0 && outcome.ok()) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = lastSystemError();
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
        outcome.error = lastSystemError();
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
    std::error_code error = ::fchmod(fd, mode) != 0 ? lastSystemError() : std::error_code();
    if (!error)
        error = writeAll(fd, bytes);
    // On disk before it takes the old file's name.
    if (!error && ::fsync(fd) != 0)
        error = lastSystemError();
    if (::close(fd) != 0 && !error)
        error = lastSystemError();
    if (!error && ::rename(temporary.constData(), path.constData()) != 0)
        error = lastSystemError();
    if (error) {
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
            outcome.error = lastSystemError();
            return outcome;
        }
        return beside(path, bytes, nullptr);
    }
    if (S_ISDIR(old.st_mode)) {
        Outcome outcome;
        outcome.stage = Stage::CannotCreate;
        outcome.error = std::make_error_code(std::errc::is_a_directory);
        outcome.existed = true;
        return outcome;
    }
    // A file the user may not write is refused, as opening it for writing
    // would be: a new file beside it must not get round its permissions.
    // Root passes, as Unix lets root write it.
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        Outcome outcome;
        outcome.stage = Stage::CannotCreate;
        outcome.error = lastSystemError();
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
