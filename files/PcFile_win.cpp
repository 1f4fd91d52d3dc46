/*
 * Reads a regular file through one handle, sorting out devices, links and folders before any byte
 * is read. Each outcome past the open reaches the single close at the end.
 */
#include "files/PcFile.h"

#include "files/SystemError.h"
#include "files/WinPath.h"

#include <windows.h>

namespace PcFile {

Loaded load(const QString &path, Follow follow, qsizetype limit)
{
    Loaded loaded;
    // A folder is opened too, to be told apart; with NoLinks a link is opened as itself.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN |
                        (follow == Follow::NoLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Sharing everything lets the open succeed beside programs that are writing, renaming or
    // deleting the file, if they share reading themselves.
    const HANDLE file = ::CreateFileW(winPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        loaded.error = lastSystemError();
        return loaded;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is asked first, so a pipe or device is reported as not regular rather than as a
    // failed query.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        loaded.notRegular = true; // NUL, CON, COM1, a pipe: never read
    } else if (!::GetFileInformationByHandle(file, &info)) {
        loaded.error = lastSystemError();
    } else if (follow == Follow::NoLinks &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Tested before the folder case, since a link to a folder carries both attributes.
        loaded.error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        loaded.error = std::make_error_code(std::errc::is_a_directory);
    } else {
        // With the default limit a 70000-byte file yields 65536 bytes, enough for check to call it
        // too large.
        loaded.bytes.resize(limit);
        qsizetype done = 0;
        while (done < limit) {
            DWORD count = 0;
            if (!::ReadFile(file, loaded.bytes.data() + done, DWORD(limit - done), &count,
                            nullptr)) {
                loaded.error = lastSystemError();
                break;
            }
            // A successful read of zero bytes is the end of the file.
            if (count == 0)
                break;
            done += count;
        }
        loaded.bytes.resize(loaded.error ? 0 : done);
    }
    ::CloseHandle(file);
    return loaded;
}

} // namespace PcFile
