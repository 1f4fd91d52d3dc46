/*
 * Wraps errno unconverted, since generic-category codes already compare equal to std::errc values.
 */
#include "files/SystemError.h"

#include <cerrno>

std::error_code lastSystemError()
{
    return {errno, std::generic_category()};
}

QString systemMessage(std::error_code error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}
