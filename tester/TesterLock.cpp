#include "tester/TesterLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TesterLock::~TesterLock()
{
    unlock();
}

TesterLock::Result TesterLock::tryLock(const QString &directory, const QString &devicePath)
{
    unlock();
    QDir().mkpath(directory);
    // Named after the device path, which may be long or hold slashes.
    const QByteArray key =
        QCryptographicHash::hash(devicePath.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/kvl-")) + key + ".lock";
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Unavailable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool inUse = errno == EWOULDBLOCK;
        ::close(fd);
        return inUse ? Result::InUse : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Taken;
}

void TesterLock::unlock()
{
    // The file stays: removing it could let two programs lock two different files.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
