#include "tests/support/TestAccess.h"

#include <vector>

#include <windows.h>

#include <tlhelp32.h>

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

bool TestAccess::closeStandardOutput(QProcess &)
{
    return false;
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

void TestAccess::endServer(QProcess &process)
{
    // Its children and theirs, found by their parent's id while the parent still runs, so that
    // no id is taken for another's.
    std::vector<DWORD> tree{DWORD(process.processId())};
    if (tree.front() != 0) {
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            for (size_t i = 0; i < tree.size(); ++i) {
                PROCESSENTRY32W entry{};
                entry.dwSize = sizeof entry;
                for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
                     more = ::Process32NextW(snapshot, &entry)) {
                    if (entry.th32ParentProcessID == tree[i] && entry.th32ProcessID != tree[i])
                        tree.push_back(entry.th32ProcessID);
                }
            }
            ::CloseHandle(snapshot);
        }
    }
    // The server first, so that it takes no new connection; its children then finish what they
    // serve (a push that is nearly done), within a bound.
    std::vector<HANDLE> children;
    for (size_t i = 1; i < tree.size(); ++i) {
        if (const HANDLE child = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, tree[i]))
            children.push_back(child);
    }
    endProgram(process);
    for (const HANDLE child : children) {
        if (::WaitForSingleObject(child, 5000) != WAIT_OBJECT_0) {
            ::TerminateProcess(child, 1);
            ::WaitForSingleObject(child, 5000);
        }
        ::CloseHandle(child);
    }
}

void TestAccess::keepFromChildren(qintptr descriptor)
{
    ::SetHandleInformation(reinterpret_cast<HANDLE>(descriptor), HANDLE_FLAG_INHERIT, 0);
}
