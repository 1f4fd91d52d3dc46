#include "tests/support/TestAccess.h"

#include "files/WinPath.h"

#include <QDir>
#include <QFile>

#include <vector>

#include <aclapi.h>
#include <windows.h>

#include <tlhelp32.h>

// Windows has no root, no mode that makes a file unreadable to its owner, no device that is
// always full, no owner ids or mode bits, and no limit on the size of the files a process writes.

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

bool TestAccess::closeStandardOutput(QProcess &process)
{
    // No handle in the standard output's place: the program's GetStdHandle() finds none. Not
    // a null one: the console a console program gets fills that place (so under Wine).
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->startupInfo->hStdOutput = INVALID_HANDLE_VALUE;
    });
    return true;
}

QString TestAccess::nullDevice()
{
    return QStringLiteral("NUL");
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

std::shared_ptr<void> TestAccess::holdUnshared(const QString &path)
{
    const HANDLE file = ::CreateFileW(winPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<void>(file, [](void *held) { ::CloseHandle(held); });
}

std::error_code TestAccess::sharingViolation()
{
    return {ERROR_SHARING_VIOLATION, std::system_category()};
}

bool TestAccess::denyWrites(const QString &folder, bool deny)
{
    const std::wstring path = winPath(folder);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSW entry{};
    wchar_t user[] = L"CURRENT_USER";
    ::BuildExplicitAccessWithNameW(&entry, user,
                                   FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                                   deny ? DENY_ACCESS : REVOKE_ACCESS, NO_INHERITANCE);
    PACL changed = nullptr;
    bool done = ::SetEntriesInAclW(1, &entry, old, &changed) == ERROR_SUCCESS &&
                ::SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, changed,
                                        nullptr) == ERROR_SUCCESS;
    ::LocalFree(changed);
    ::LocalFree(descriptor);
    if (!done || !deny)
        return done;
    // Only an access list the system keeps to counts.
    const QString probe = folder + QStringLiteral("/.kvl-write-probe");
    QFile file(probe);
    if (file.open(QIODevice::WriteOnly)) {
        file.close();
        file.remove();
        denyWrites(folder, false);
        return false;
    }
    return true;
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

QString TestAccess::makeSpecialFile(const QString &folder, const QString &)
{
    return folder + QStringLiteral("/NUL");
}

bool TestAccess::makeSymlink(const QString &target, const QString &link)
{
    // A link to a folder would need SYMBOLIC_LINK_FLAG_DIRECTORY: the tests link files.
    const std::wstring name = QDir::toNativeSeparators(link).toStdWString();
    if (!::CreateSymbolicLinkW(name.c_str(),
                               QDir::toNativeSeparators(target).toStdWString().c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool TestAccess::makeHardLink(const QString &path, const QString &link)
{
    return ::CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                             QDir::toNativeSeparators(path).toStdWString().c_str(), nullptr) != 0;
}

quint64 TestAccess::fileIdentity(const QString &path)
{
    const HANDLE file = ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return known ? (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool TestAccess::giveToNobody(const QString &)
{
    return false;
}

qint64 TestAccess::ownerOf(const QString &)
{
    return -1;
}

int TestAccess::modeOf(const QString &)
{
    return -1;
}

bool TestAccess::limitFileSize(qint64)
{
    return false;
}
