#include "tests/support/TestAccess.h"

// Windows has no root, no mode that makes a file unreadable to its owner, no way for QProcess
// to start a program without a standard output, and no device that is always full.

bool TestAccess::runsAsRoot()
{
    return false;
}

bool TestAccess::setUnreadable(const QString &, bool)
{
    return false;
}

bool TestAccess::whileUnreadable(const QString &, const std::function<void()> &)
{
    return false;
}

bool TestAccess::closeStandardOutput(QProcess &)
{
    return false;
}

QString TestAccess::fullDevice()
{
    return {};
}

bool TestAccess::endProgram(QProcess &process)
{
    // terminate() posts WM_CLOSE to the program's windows: a console program has none, and the
    // wait would always run out.
    process.kill();
    return process.waitForFinished(5000);
}
