#include "tests/support/TestAccess.h"

#include <QFile>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

bool TestAccess::runsAsRoot()
{
    return ::geteuid() == 0;
}

bool TestAccess::setUnreadable(const QString &path, bool unreadable)
{
    return ::chmod(QFile::encodeName(path).constData(), unreadable ? 0 : 0700) == 0;
}

bool TestAccess::closeStandardOutput(QProcess &process)
{
    process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    return true;
}

QString TestAccess::nullDevice()
{
    return QStringLiteral("/dev/null");
}

QString TestAccess::fullDevice()
{
    return QStringLiteral("/dev/full");
}

void TestAccess::endProgram(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString TestAccess::makeSpecialFile(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

bool TestAccess::makeSymlink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

bool TestAccess::makeHardLink(const QString &path, const QString &link)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0;
}

quint64 TestAccess::fileIdentity(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

bool TestAccess::giveToNobody(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

qint64 TestAccess::ownerOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_uid) : -1;
}

int TestAccess::modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool TestAccess::limitFileSize(qint64 bytes)
{
    // Kept from the first call, to be given back; the signal a write past the limit raises is
    // ignored meanwhile, so that the write fails instead.
    static struct rlimit saved;
    static void (*savedHandler)(int) = nullptr;
    static bool limited = false;
    if (bytes < 0) {
        if (!limited)
            return true;
        limited = false;
        const bool back = ::setrlimit(RLIMIT_FSIZE, &saved) == 0;
        std::signal(SIGXFSZ, savedHandler);
        return back;
    }
    if (!limited && ::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit small = saved;
    small.rlim_cur = rlim_t(bytes);
    if (!limited)
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limited = true;
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}
