#include "tests/support/StopRequests.h"

#include <windows.h>

namespace {

// Console events go to the processes of one console: the test gets one if it has none, and
// ignores the events itself.
bool haveConsole()
{
    if (::GetConsoleWindow() == nullptr && !::AllocConsole() &&
        ::GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    return true;
}

} // namespace

bool StopRequests::terminateFromOutside(QProcess &)
{
    return false;
}

bool StopRequests::stopThisProgram()
{
    return haveConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}
