#include "bench/ProcessProbe.h"

#include <windows.h>

#include <psapi.h>

bool ProcessProbe::figuresOf(qint64 pid, ProcessFigures *figures)
{
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(pid));
    if (!process)
        return false;
    PROCESS_MEMORY_COUNTERS counters{};
    DWORD handles = 0;
    const bool read = ::GetProcessMemoryInfo(process, &counters, sizeof counters) &&
                      ::GetProcessHandleCount(process, &handles);
    ::CloseHandle(process);
    if (!read)
        return false;
    figures->peakKiB = double(counters.PeakWorkingSetSize) / 1024;
    figures->rssKiB = double(counters.WorkingSetSize) / 1024;
    figures->descriptors = int(handles);
    return true;
}

void ProcessProbe::prepare(QProcess &process)
{
    // Ctrl+C goes to every program of a console: a console of its own, hidden, which the
    // benchmark joins for the moment it presses Ctrl+C there.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_CONSOLE;
        arguments->flags &= ~DWORD(CREATE_NO_WINDOW);
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = SW_HIDE;
    });
}

bool ProcessProbe::interrupt(QProcess &process)
{
    // The benchmark ignores the Ctrl+C it sends while it is on that console.
    ::FreeConsole();
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = ::AttachConsole(DWORD(process.processId())) &&
                      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    ::FreeConsole();
    return sent;
}
