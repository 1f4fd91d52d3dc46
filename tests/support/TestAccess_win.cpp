#include "tests/support/TestAccess.h"

#include "files/WinPath.h"

#include <QFile>

#include <aclapi.h>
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
