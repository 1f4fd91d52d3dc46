#include "files/SystemError.h"

#include <windows.h>

namespace {

// The Windows errors a caller tells apart, as their portable conditions. The rest keep the
// system's code and words.
std::error_code portable(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_DIRECTORY:
        return std::make_error_code(std::errc::not_a_directory);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return std::make_error_code(std::errc::no_such_device);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    default:
        return {int(error), std::system_category()};
    }
}

} // namespace

std::error_code lastSystemError()
{
    return portable(::GetLastError());
}

QString systemMessage(std::error_code error)
{
    if (error.category() == std::system_category()) {
        // FormatMessage's words end in a dot, Linux's do not, and every message that quotes
        // them adds its own: "Cannot read X: Sharing violation.", never "violation..".
        QString words = qt_error_string(error.value()).trimmed();
        while (words.endsWith(QLatin1Char('.')))
            words.chop(1);
        return words;
    }
    return QString::fromLocal8Bit(error.message().c_str());
}
