#include "files/FileLock.h"

#include "files/SystemError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file removed and made again between our open and our flock is tried again, a few times.
constexpr int kMadeFileAttempts = 8;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

FileLock::Result FileLock::attempt(const QString &path, Kind kind)
{
    const QByteArray name = QFile::encodeName(path);
    const bool made = kind == Kind::Made;
    // An existing file (a device node) is opened read-only and never read; a made one is made
    // if missing, and a symbolic link in its place is refused rather than followed.
    const int flags = made ? O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                           : O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < kMadeFileAttempts; ++attempt) {
        int fd;
        do {
            fd = ::open(name.constData(), flags, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return fail(lastSystemError());
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            const std::error_code error = lastSystemError();
            ::close(fd);
            return fail(error);
        }
        if (made && !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return fail({}, QStringLiteral("not a regular file"));
        }
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const std::error_code error = lastSystemError();
            ::close(fd);
            if (error == std::errc::operation_would_block)
                return Result::InUse;
            return fail(error);
        }
        // The holder before us removes its made file as it lets go: the lock is ours only if
        // the name still leads to the file we locked.
        struct stat named;
        if (!made || (::lstat(name.constData(), &named) == 0 && sameFile(named, opened))) {
            m_handle = fd;
            return Result::Taken;
        }
        ::close(fd);
    }
    return fail({}, QStringLiteral("the lock file keeps being replaced"));
}

void FileLock::release()
{
    const int fd = int(m_handle);
    // A made file goes while still locked, so a program that opened it meanwhile sees that it
    // was removed and makes a new one.
    if (m_kind == Kind::Made) {
        const QByteArray name = QFile::encodeName(m_path);
        struct stat named;
        struct stat held;
        if (::lstat(name.constData(), &named) == 0 && ::fstat(fd, &held) == 0 &&
            sameFile(named, held))
            ::unlink(name.constData());
    }
    ::close(fd);
}
