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

namespace {

BOOL WINAPI keepRunning(DWORD event)
{
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

} // namespace

bool ChildStop::interrupt(QProcess &process)
{
    // This program takes the Ctrl+C it sends while it is on that console as handled. Not by
    // ignoring Ctrl+C (a null handler): programs it starts later would inherit that, and no
    // Ctrl+C would reach them.
    ::FreeConsole();
    static const bool handled = ::SetConsoleCtrlHandler(keepRunning, TRUE) != 0;
    if (!handled)
        return false;
    const bool sent = ::AttachConsole(DWORD(process.processId())) &&
                      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    ::FreeConsole();
    return sent;
}
