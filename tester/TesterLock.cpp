#include "tester/TesterLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file removed and made again between our open and our flock is tried again, a few times.
constexpr int kLockFileAttempts = 8;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TesterLock::~TesterLock()
{
    unlock();
}

TesterLock::Result TesterLock::fail(int error, const QString &reason)
{
    m_error = error;
    m_reason = reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : reason;
    return Result::Failed;
}

TesterLock::Result TesterLock::tryLock(const HidLockFile &file)
{
    unlock();
    m_error = 0;
    m_reason.clear();
    if (file.path.isEmpty())
        return fail(0, QStringLiteral("the device names no lock file"));
    const QByteArray path = QFile::encodeName(file.path);
    const bool lockFile = file.kind == HidLockFile::Kind::LockFile;
    // The device node is opened read-only and never read; a lock file is made if missing, and
    // a symbolic link in its place is refused rather than followed.
    const int flags = lockFile ? O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                               : O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < kLockFileAttempts; ++attempt) {
        int fd;
        do {
            fd = ::open(path.constData(), flags, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return fail(errno);
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (lockFile && !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return fail(0, QStringLiteral("not a regular file"));
        }
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Result::InUse;
            return fail(error);
        }
        // The holder before us removes its lock file as it lets go: the lock is ours only if
        // the name still leads to the file we locked.
        struct stat named;
        if (!lockFile || (::lstat(path.constData(), &named) == 0 && sameFile(named, opened))) {
            m_fd = fd;
            m_file = file;
            return Result::Taken;
        }
        ::close(fd);
    }
    return fail(0, QStringLiteral("the lock file keeps being replaced"));
}

void TesterLock::unlock()
{
    if (m_fd < 0)
        return;
    // A lock file goes while still locked, so a program that opened it meanwhile sees that it
    // was removed and makes a new one. The device node stays, of course.
    if (m_file.kind == HidLockFile::Kind::LockFile) {
        const QByteArray path = QFile::encodeName(m_file.path);
        struct stat named;
        struct stat held;
        if (::lstat(path.constData(), &named) == 0 && ::fstat(m_fd, &held) == 0 &&
            sameFile(named, held))
            ::unlink(path.constData());
    }
    ::close(m_fd);
    m_fd = -1;
    m_file = {};
}
