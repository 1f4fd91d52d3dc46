#include "tester/DeviceAccess.h"

#include "files/SystemError.h"

#include <QDir>

#include <windows.h>

DeviceAccessFacts gatherDeviceAccessFacts(const QString &node, const QStringList &, const QString &)
{
    // Windows gives a HID device to every user through its class driver: no rule or group
    // decides, so the facts are the node and the system's own answer, asked again.
    DeviceAccessFacts facts;
    facts.udevRules = false;
    facts.node = node;
    facts.userName = qEnvironmentVariable("USERNAME");
    std::error_code error = std::make_error_code(std::errc::permission_denied);
    if (!node.isEmpty()) {
        const HANDLE device = ::CreateFileW(
            QDir::toNativeSeparators(node).toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE)
            error = lastSystemError();
        else
            ::CloseHandle(device); // allowed by now: the usual words
    }
    facts.reason = systemMessage(error);
    return facts;
}
