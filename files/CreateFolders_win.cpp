#include "files/CreateFolders.h"

#include "files/SystemError.h"
#include "files/WinPath.h"

#include <QDir>

#include <windows.h>

namespace {

// The file systems Windows writes keep at most 255 UTF-16 units in one name. Past that the
// system's own code says little (under Wine: the path was not found); Linux says the name is
// too long, and so is it said here.
constexpr qsizetype kLongestName = 255;

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the path's own folders start: after "C:/" or after "//server/share/".
qsizetype firstFolderEnd(const QString &absolute)
{
    if (absolute.startsWith(QLatin1String("//"))) {
        const qsizetype share = absolute.indexOf(QLatin1Char('/'), 2);
        const qsizetype end = share < 0 ? -1 : absolute.indexOf(QLatin1Char('/'), share + 1);
        return end < 0 ? absolute.size() : end;
    }
    return absolute.indexOf(QLatin1Char('/'));
}

} // namespace

QString createFolders(const QString &path, QStringList *made)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype end = firstFolderEnd(absolute);
    while (end >= 0) {
        end = absolute.indexOf(QLatin1Char('/'), end + 1);
        const QString part = end < 0 ? absolute : absolute.left(end);
        const std::wstring native = winPath(part);
        if (isFolder(native))
            continue;
        if (part.size() - (part.lastIndexOf(QLatin1Char('/')) + 1) > kLongestName)
            return systemMessage(std::make_error_code(std::errc::filename_too_long));
        if (::CreateDirectoryW(native.c_str(), nullptr)) {
            if (made)
                *made << part;
            continue;
        }
        const DWORD error = ::GetLastError();
        if (!(error == ERROR_ALREADY_EXISTS && isFolder(native))) {
            ::SetLastError(error);
            return systemMessage(error == ERROR_ALREADY_EXISTS
                                     ? std::make_error_code(std::errc::not_a_directory)
                                     : lastSystemError());
        }
    }
    return QString();
}
