#include "tests/support/TestAccess.h"

#include <QFile>

#include <linux/capability.h>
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
    return ::chmod(QFile::encodeName(path).constData(), unreadable ? 0 : 0700) == 0;
}

bool TestAccess::whileUnreadable(const QString &path, const std::function<void()> &run)
{
    if (!setUnreadable(path, true))
        return false;
    {
        const WithoutFileOverride asUser;
        run();
    }
    setUnreadable(path, false);
    return true;
}

bool TestAccess::closeStandardOutput(QProcess &process)
{
    process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    return true;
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
    return !deny || ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}
