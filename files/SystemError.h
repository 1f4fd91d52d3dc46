#pragma once

#include <QString>

#include <system_error>

// The system's error of the call just made, in std::errc terms where the error has one, so
// that callers compare against std::errc on every platform. SystemError_unix.cpp reads errno;
// SystemError_win.cpp reads GetLastError().
std::error_code lastSystemError();

// An error in the system's own words.
QString systemMessage(std::error_code error);
