#include "files/ChildStop.h"

#include <windows.h>

void ChildStop::prepare(QProcess &process)
{
    // Ctrl+C goes to every program of a console, and Wine's console server sends no event to
    // one process group of it: a console of the child's own, hidden, which this program joins
    // for the moment it presses Ctrl+C there.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_CONSOLE;
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = SW_HIDE;
    });
}

bool ChildStop::interrupt(QProcess &process)
{
    // This program ignores the Ctrl+C it sends while it is on that console.
    ::FreeConsole();
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = ::AttachConsole(DWORD(process.processId())) &&
                      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    ::FreeConsole();
    return sent;
}
