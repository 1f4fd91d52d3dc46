/*
 * Opens the HID connection on first use and keeps it until CloseFile(). GetCaps(), WriteFile() and
 * ReadFile() go through ensureOpen() first, so after a close the next of them opens the device
 * again.
 */
#include "device/JvHidDevice.h"

TJvHidDevice::TJvHidDevice(HidBackend *backend, const HidDeviceInfo &info)
    : m_backend(backend), m_info(info)
{
}

TJvHidDevice::~TJvHidDevice() = default;

bool TJvHidDevice::ensureOpen()
{
    if (m_connection)
        return true;
    // An unplugged device may still be held by its user, but is not opened again.
    if (!m_pluggedIn || !m_backend) {
        m_openError = HidOpenError::Gone;
        return false;
    }
    HidOpenError error = HidOpenError::None;
    m_connection = m_backend->open(m_info.path, &error);
    // A backend that fails without a reason is recorded as Other, so a failed open never leaves
    // None.
    m_openError = m_connection ? HidOpenError::None
                               : (error == HidOpenError::None ? HidOpenError::Other : error);
    return m_connection != nullptr;
}

HidCaps TJvHidDevice::GetCaps()
{
    return ensureOpen() ? m_connection->caps() : HidCaps{};
}

bool TJvHidDevice::WriteFile(const QByteArray &report)
{
    return ensureOpen() && m_connection->write(report);
}

HidReadResult TJvHidDevice::ReadFile(QByteArray &report, int timeoutMs)
{
    if (!ensureOpen())
        return HidReadResult::Error;
    return m_connection->read(report, timeoutMs);
}

void TJvHidDevice::CloseFile()
{
    m_connection.reset();
}
