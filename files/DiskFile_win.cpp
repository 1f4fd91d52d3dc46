#include "files/DiskFile.h"

#include "files/SystemError.h"
#include "files/WinPath.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

std::error_code DiskFile::syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return std::make_error_code(std::errc::io_error);
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !::FlushFileBuffers(handle))
        return lastSystemError();
    return {};
}

std::error_code DiskFile::renameFolder(const QString &from, const QString &to)
{
    const std::wstring source = winPath(from);
    const std::wstring target = winPath(to);
    // Windows renames no folder over another: an empty one in the way goes first, which only
    // an empty folder lets happen.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !::RemoveDirectoryW(target.c_str()))
        return lastSystemError();
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return lastSystemError();
    return {};
}

std::error_code DiskFile::mayCreateIn(const QString &folder)
{
    // A folder's permissions on Windows are its access list, which only an attempt reads
    // truly: the backup's first step makes its folder and says the system's words then.
    const DWORD attributes = ::GetFileAttributesW(winPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastSystemError();
    return {};
}

std::optional<QStringList> DiskFile::listFolder(const QString &folder, std::error_code *error)
{
    const std::wstring pattern = winPath(folder) + L"\\*";
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        *error = lastSystemError();
        return std::nullopt;
    }
    QStringList names;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    } while (::FindNextFileW(find, &entry));
    const DWORD last = ::GetLastError();
    ::FindClose(find);
    if (last != ERROR_NO_MORE_FILES) {
        ::SetLastError(last);
        *error = lastSystemError();
        return std::nullopt;
    }
    error->clear();
    names.sort();
    return names;
}

Qt::CaseSensitivity DiskFile::nameCase()
{
    return Qt::CaseInsensitive;
}
