#pragma once

#include "hid/HidBackend.h"

#include <atomic>
#include <memory>

// One HID device in the controller's list. The held tester is one of these. The list and the
// check-out belong to the controller's thread; while checked out, the device may be opened,
// used and closed by one other thread, its holder's (see HidBackend).
class HidDevice
{
public:
    HidDevice(HidBackend *backend, const HidDeviceInfo &info);
    ~HidDevice();

    const QString &path() const { return m_info.path; }
    quint16 vendorId() const { return m_info.vendorId; }
    quint16 productId() const { return m_info.productId; }
    const QString &productName() const { return m_info.productName; }
    const QString &instance() const { return m_info.instance; }
    bool isAccessDenied() const { return m_info.accessDenied; }
    // Counts the arrivals the controller saw, from 1: a device plugged in again, even onto
    // the same path, arrives under a new number.
    quint64 arrival() const { return m_arrival; }
    // The file that keeps a second program off this device, as its backend says.
    HidLockName lockName() const;

    bool isCheckedOut() const { return m_checkedOut; }
    bool isPluggedIn() const { return m_pluggedIn.load(); }

    // Opens the device on demand; all zeros when it cannot be opened.
    HidCaps caps();
    // One whole output report, opened on demand. Once the device has gone, reads and writes
    // fail at once, even while its holder still has it open.
    bool write(const QByteArray &report);
    // The next input report, waiting at most `timeoutMs`.
    HidReadResult read(QByteArray &report, int timeoutMs);
    // Why the last open failed, HidOpenError::None after a good open.
    HidOpenError openError() const { return m_openError; }
    void close();

private:
    friend class HidDeviceController;
    bool ensureOpen();

    HidBackend *m_backend = nullptr;
    HidDeviceInfo m_info;
    std::unique_ptr<HidConnection> m_connection;
    HidOpenError m_openError = HidOpenError::None;
    bool m_checkedOut = false;
    std::atomic<bool> m_pluggedIn = true; // set by the controller, read by the holder
    quint64 m_arrival = 0;
};
