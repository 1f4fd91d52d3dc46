#pragma once

#include "device/HidBackend.h"

#include <memory>

// One HID device in the controller's list. The held tester is one of these.
class TJvHidDevice
{
public:
    TJvHidDevice(HidBackend *backend, const HidDeviceInfo &info);
    ~TJvHidDevice();

    const QString &Path() const { return m_info.path; }
    quint16 VendorID() const { return m_info.vendorId; }
    quint16 ProductID() const { return m_info.productId; }
    const QString &ProductName() const { return m_info.productName; }

    bool IsCheckedOut() const { return m_checkedOut; }
    bool IsPluggedIn() const { return m_pluggedIn; }

    // Opens the device on demand; all zeros when it cannot be opened.
    HidCaps GetCaps();
    // One whole output report, opened on demand.
    bool WriteFile(const QByteArray &report);
    // The next input report, waiting at most `timeoutMs`.
    HidReadResult ReadFile(QByteArray &report, int timeoutMs);
    // Why the last open failed, HidOpenError::None after a good open.
    HidOpenError OpenError() const { return m_openError; }
    void CloseFile();

private:
    friend class TJvHidDeviceController;
    bool ensureOpen();

    HidBackend *m_backend = nullptr;
    HidDeviceInfo m_info;
    std::unique_ptr<HidConnection> m_connection;
    HidOpenError m_openError = HidOpenError::None;
    bool m_checkedOut = false;
    bool m_pluggedIn = true;
};
