/*
 * Opens the process just long enough to query its memory counters and handle count, and fills in
 * the figures only when both queries succeed, so a failure leaves the caller's struct unchanged.
 */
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
    // The counters are in bytes: 10485760 becomes 10240 KiB.
    figures->peakKiB = double(counters.PeakWorkingSetSize) / 1024;
    figures->rssKiB = double(counters.WorkingSetSize) / 1024;
    figures->descriptors = int(handles);
    return true;
}
