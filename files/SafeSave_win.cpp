#include "files/SafeSave.h"

#include "files/SystemError.h"
#include "files/WinPath.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

namespace SafeSave {
namespace {

constexpr int kTemporaryNameAttempts = 16;

std::error_code writeAll(HANDLE file, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD count = 0;
        if (!::WriteFile(file, bytes.constData() + done, DWORD(bytes.size() - done), &count,
                         nullptr))
            return lastSystemError();
        if (count == 0)
            return std::make_error_code(std::errc::io_error);
        done += count;
    }
    return {};
}

Outcome refused(std::error_code error, bool existed)
{
    Outcome outcome;
    outcome.stage = Stage::CannotCreate;
    outcome.error = error;
    outcome.existed = existed;
    return outcome;
}

// Written where it is: a device (NUL, COM1), a file with other names, or a file whose folder
// this user may not write.
Outcome inPlace(const QString &path, const QByteArray &bytes, bool regular)
{
    Outcome outcome;
    outcome.existed = regular;
    const HANDLE file =
        ::CreateFileW(winPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return refused(lastSystemError(), regular);
    // Kept in memory, to be put back should the new text not fit.
    QByteArray previous;
    bool restorable = false;
    LARGE_INTEGER size{};
    if (regular && ::GetFileSizeEx(file, &size) && size.QuadPart < (qint64(1) << 30)) {
        previous.resize(qsizetype(size.QuadPart));
        DWORD count = 0;
        restorable = ::ReadFile(file, previous.data(), DWORD(previous.size()), &count, nullptr) &&
                     count == DWORD(previous.size());
        ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    }
    const auto truncateHere = [file] { return ::SetEndOfFile(file) != 0; };
    if (const std::error_code error = writeAll(file, bytes)) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = error;
        outcome.unchanged = !regular;
        if (restorable && ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
            !writeAll(file, previous) && truncateHere())
            outcome.unchanged = true;
    } else if (regular && (!truncateHere() || !::FlushFileBuffers(file))) {
        outcome.stage = Stage::CannotWrite;
        outcome.error = lastSystemError();
        outcome.unchanged = false;
    }
    ::CloseHandle(file);
    return outcome;
}

// Written beside it under a hidden name and put in its place in one step; an existing file
// keeps its attributes and permissions (ReplaceFile).
Outcome beside(const QString &path, const QByteArray &bytes, bool existed, bool *folderRefused)
{
    Outcome outcome;
    outcome.existed = existed;
    const QFileInfo info(path);
    QString temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && file == INVALID_HANDLE_VALUE;
         ++attempt) {
        temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                    QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6,
                                              16, QLatin1Char('0'));
        file = ::CreateFileW(winPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        outcome.stage = Stage::CannotCreate;
        outcome.error = lastSystemError();
        *folderRefused = outcome.error == std::errc::permission_denied;
        return outcome;
    }
    std::error_code error = writeAll(file, bytes);
    // On disk before it takes the old file's name.
    if (!error && !::FlushFileBuffers(file))
        error = lastSystemError();
    ::CloseHandle(file);
    const std::wstring from = winPath(temporary);
    const std::wstring to = winPath(path);
    bool kept = true; // the old file still has its name and bytes
    if (!error && existed) {
        if (!::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr)) {
            kept = ::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
            error = lastSystemError();
        } else {
            // The hidden mark was the temporary name's, not the file's.
            const DWORD attributes = ::GetFileAttributesW(to.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
                ::SetFileAttributesW(to.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
        }
    } else if (!error) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
        else
            error = lastSystemError();
    }
    if (error) {
        ::DeleteFileW(from.c_str());
        outcome.stage = Stage::CannotWrite;
        outcome.error = error;
        outcome.unchanged = kept;
    }
    return outcome;
}

} // namespace

Outcome save(const QString &fileName, const QByteArray &bytes)
{
    // A link is followed: the file it names is the one saved.
    const QFileInfo given(fileName);
    const QString canonical = given.canonicalFilePath();
    const QString path = canonical.isEmpty() ? given.absoluteFilePath() : canonical;
    const std::wstring native = winPath(path);
    // A device name (NUL, CON, COM1) is no file, whatever folder it is given in.
    const HANDLE probe = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const std::error_code error = lastSystemError();
        if (error != std::errc::no_such_file_or_directory || !QFileInfo(path).dir().exists())
            return refused(error, ::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES);
        bool folderRefused = false;
        return beside(path, bytes, false, &folderRefused);
    }
    const bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
    // A file with a second name (a hard link) would keep the old text under that name, were a
    // new file put in its place.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool otherNames =
        disk && ::GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks > 1;
    ::CloseHandle(probe);
    // NUL as such is the device, as /dev/null is on Linux; nul.txt or COM1.csv is a file the
    // user meant, which the system would hand to the device and keep nothing of.
    if (!disk && given.fileName().contains(QLatin1Char('.')))
        return refused(std::make_error_code(std::errc::invalid_argument), false);
    if (!disk)
        return inPlace(path, bytes, false);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refused(std::make_error_code(std::errc::is_a_directory), true);
    // A read-only file is refused, as opening it for writing would be: a new file beside it
    // must not get round it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return refused(std::make_error_code(std::errc::permission_denied), true);
    // A file another program holds open without sharing it, or one this user may not write,
    // is refused before anything is written: the new file could not take its place, and the
    // save would seem to fail half-way.
    const HANDLE writable = ::CreateFileW(native.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable == INVALID_HANDLE_VALUE)
        return refused(lastSystemError(), true);
    ::CloseHandle(writable);
    if (otherNames)
        return inPlace(path, bytes, true);
    bool folderRefused = false;
    Outcome outcome = beside(path, bytes, true, &folderRefused);
    // A folder this user may not write: the file is written where it is.
    return folderRefused ? inPlace(path, bytes, true) : outcome;
}

} // namespace SafeSave
