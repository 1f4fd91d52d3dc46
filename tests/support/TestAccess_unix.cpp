#include "tests/support/TestAccess.h"

#include <QFile>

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
