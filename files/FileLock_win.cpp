#include "files/FileLock.h"

#include "files/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <windows.h>

namespace {

// A made file whose deletion by the holder before us is still pending is opened again, a few
// times, a moment apart.
constexpr int kMadeFileAttempts = 8;
constexpr int kPendingWaitMs = 10;

// The locked byte lies far beyond any content, so that others still read and write the file
// (a Windows lock on a range also keeps every other handle off that range).
constexpr DWORD kLockOffsetHigh = 0x40000000;

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool deletePending(HANDLE handle)
{
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

} // namespace

FileLock::Result FileLock::attempt(const QString &path, Kind kind)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const bool made = kind == Kind::Made;
    for (int attempt = 0; attempt < kMadeFileAttempts; ++attempt) {
        // Every sharing is allowed: the lock is the byte range, not the open. A link in the
        // place of a made file is opened as itself, and refused below.
        const HANDLE handle = ::CreateFileW(
            name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, made ? OPEN_ALWAYS : OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | (made ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const std::error_code error = lastSystemError();
            const DWORD attributes = ::GetFileAttributesW(name.c_str());
            // A folder in the file's place is refused as Linux refuses it, not as access denied.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return fail(std::make_error_code(std::errc::is_a_directory));
            // A file where its folder should be: Windows says the path is not found, Linux
            // says what is wrong with it.
            const QFileInfo folder(QFileInfo(path).absolutePath());
            if (error == std::errc::no_such_file_or_directory && folder.exists() && !folder.isDir())
                return fail(std::make_error_code(std::errc::not_a_directory));
            // A file being deleted cannot be opened until its last handle closes.
            if (made && error == std::errc::permission_denied && attempt + 1 < kMadeFileAttempts &&
                attributes != INVALID_FILE_ATTRIBUTES) {
                QThread::msleep(kPendingWaitMs);
                continue;
            }
            return fail(error);
        }
        if (made) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(handle, &info) ||
                (info.dwFileAttributes &
                 (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
                ::GetFileType(handle) != FILE_TYPE_DISK) {
                ::CloseHandle(handle);
                return fail({}, QStringLiteral("not a regular file"));
            }
        }
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &at)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                return Result::InUse;
            ::SetLastError(error);
            return fail(lastSystemError());
        }
        // The holder before us deletes its made file as it lets go: a file whose deletion is
        // pending is no longer the lock's.
        if (!made || !deletePending(handle)) {
            m_handle = reinterpret_cast<qintptr>(handle);
            return Result::Taken;
        }
        ::CloseHandle(handle);
        QThread::msleep(kPendingWaitMs);
    }
    return fail({}, QStringLiteral("the lock file keeps being replaced"));
}

void FileLock::release()
{
    const HANDLE handle = handleOf(m_handle);
    // A made file is deleted while still locked: the deletion completes as the handle closes,
    // and a program that opened it meanwhile sees it pending and opens a new one.
    if (m_kind == Kind::Made) {
        const std::wstring name = QDir::toNativeSeparators(m_path).toStdWString();
        // Only the file we hold: the name may lead elsewhere by now.
        const HANDLE named =
            ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (named != INVALID_HANDLE_VALUE) {
            const bool ours = sameFile(named, handle);
            ::CloseHandle(named);
            if (ours)
                ::DeleteFileW(name.c_str());
        }
    }
    ::CloseHandle(handle);
}
