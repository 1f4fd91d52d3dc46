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

void StopRequests::prepare(QProcess &process)
{
    // Ctrl+C goes to every process of the console: the test itself lets it pass.
    haveConsole();
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

bool StopRequests::stopFromOutside(QProcess &process)
{
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId())) != 0;
}

bool StopRequests::stopThisProgram()
{
    return haveConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}
