#include "tests/support/TestAccess.h"

#include <windows.h>

// Windows has no root, no mode that makes a file unreadable to its owner, and no device that is
// always full.

bool TestAccess::runsAsRoot()
{
    return false;
}

bool TestAccess::setUnreadable(const QString &, bool)
{
    return false;
}

bool TestAccess::closeStandardOutput(QProcess &process)
{
    // No handle in the standard output's place: the program's GetStdHandle() finds none. Not
    // a null one: the console a console program gets fills that place (so under Wine).
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->startupInfo->hStdOutput = INVALID_HANDLE_VALUE;
    });
    return true;
}

QString TestAccess::fullDevice()
{
    return {};
}

void TestAccess::endProgram(QProcess &process)
{
    // terminate() posts WM_CLOSE to the program's windows: a console program has none, and the
    // wait would always run out.
    process.kill();
    process.waitForFinished(5000);
}
