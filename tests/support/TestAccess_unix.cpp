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

bool TestAccess::endProgram(QProcess &process)
{
    process.terminate();
    if (process.waitForFinished(5000))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}
