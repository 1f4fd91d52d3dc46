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
    // A console of its own, hidden, that the test joins for a moment to press Ctrl+C there.
    // Wine's console server sends no event to one process group of a console (only Ctrl+C to
    // all of it), and this reaches the one program alone on Windows too.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_CONSOLE;
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = SW_HIDE;
    });
}

bool StopRequests::stopFromOutside(QProcess &process)
{
    // The test ignores the Ctrl+C it sends while it is on that console.
    ::FreeConsole();
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = ::AttachConsole(DWORD(process.processId())) &&
                      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    ::FreeConsole();
    return sent;
}

bool StopRequests::terminateFromOutside(QProcess &)
{
    return false;
}

bool StopRequests::stopThisProgram()
{
    return haveConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}
