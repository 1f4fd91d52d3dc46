/*
 * Sets up file access cases through Linux modes, capabilities and resource limits, mostly one
 * system call per function with its failure turned into false, -1, 0 or an empty path.
 * whileUnreadable() joins two of the means: it clears the mode, then drops root's override for the
 * calling thread while the callback runs. limitFileSize() alone keeps state between calls, in
 * statics, and needs a closing call with a negative size to undo it.
 */
#include "tests/support/TestAccess.h"

#include <QFile>

#include <csignal>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root reads every file; while one of these lives, this thread reads by the
// permission bits as a user does.
class WithoutFileOverride
{
public:
    WithoutFileOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 splits the capabilities into two 32-bit words, and both of these lie in the
        // first. Only the effective set is lowered; the permitted set keeps them, which is what
        // lets the destructor raise them again.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

private:
    // Process id 0 means the calling thread, so the object must be destroyed on the thread that
    // made it.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace

bool TestAccess::runsAsRoot()
{
    return ::geteuid() == 0;
}

bool TestAccess::setUnreadable(const QString &path, bool unreadable)
{
    // The earlier mode is not remembered: a file that was 0644 comes back as 0700.
    return ::chmod(QFile::encodeName(path).constData(), unreadable ? 0 : 0700) == 0;
}

bool TestAccess::whileUnreadable(const QString &path, const std::function<void()> &run)
{
    if (!setUnreadable(path, true))
        return false;
    {
        // The inner block ends the override's absence before the mode is given back.
        const WithoutFileOverride asUser;
        run();
    }
    setUnreadable(path, false);
    return true;
}

bool TestAccess::closeStandardOutput(QProcess &process)
{
    // Runs in the child just before the program is executed, so this process keeps its own output.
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

bool TestAccess::endProgram(QProcess &process)
{
    process.terminate();
    if (process.waitForFinished(5000))
        return true;
    process.kill();
    process.waitForFinished(5000);
    // False even when the kill worked: the result tells whether the program ended when asked.
    return false;
}

std::shared_ptr<void> TestAccess::holdUnshared(const QString &)
{
    return nullptr;
}

std::error_code TestAccess::sharingViolation()
{
    return {};
}

bool TestAccess::denyWrites(const QString &folder, bool deny)
{
    if (::chmod(QFile::encodeName(folder).constData(), deny ? 0555 : 0755) != 0)
        return false;
    // The mode alone proves nothing for root, whom access() still lets write to a 0555 folder.
    return !deny || ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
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
    // The mask drops the file type: a regular file's 0100644 gives 0644.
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
    // Only the first of several limits saves the old one. After calls with 4096 and then 100, a
    // call with -1 brings back what stood before 4096.
    if (!limited && ::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    struct rlimit small = saved;
    // Only the soft limit changes; lowering the hard one could not be undone without privilege.
    small.rlim_cur = rlim_t(bytes);
    if (!limited)
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limited = true;
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}
