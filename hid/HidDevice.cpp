/*
 * Opens the backend's connection at the first call that needs it and passes caps, writes and reads
 * through to it until close() drops it.
 */
#include "hid/HidDevice.h"

HidDevice::HidDevice(HidBackend *backend, const HidDeviceInfo &info)
    : m_backend(backend), m_info(info)
{
}

HidDevice::~HidDevice() = default;

HidLockName HidDevice::lockName() const
{
    return m_backend ? m_backend->lockName(m_info.path) : HidLockName{};
}

bool HidDevice::ensureOpen()
{
    // Tested before the connection, which a holder may still have open after the unplug.
    if (!m_pluggedIn.load() || !m_backend) {
        m_openError = HidOpenError::Gone;
        return false;
    }
    if (m_connection)
        return true;
    HidOpenError error = HidOpenError::None;
    m_connection = m_backend->open(m_info.path, &error);
    // A backend that fails without giving a reason counts as Other, so a failed open never reads
    // as None.
    m_openError = m_connection ? HidOpenError::None
                               : (error == HidOpenError::None ? HidOpenError::Other : error);
    return m_connection != nullptr;
}

HidCaps HidDevice::caps()
{
    return ensureOpen() ? m_connection->caps() : HidCaps{};
}

bool HidDevice::write(const QByteArray &report)
{
    return ensureOpen() && m_connection->write(report);
}

HidReadResult HidDevice::read(QByteArray &report, int timeoutMs)
{
    if (!ensureOpen())
        return HidReadResult::Error;
    return m_connection->read(report, timeoutMs);
}

void HidDevice::close()
{
    // Harmless when nothing is open; the next exchange opens the device again.
    m_connection.reset();
}
