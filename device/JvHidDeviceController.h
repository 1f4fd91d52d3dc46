#pragma once

#include "device/JvHidDevice.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Keeps the list of HID devices and tells its owner when it changes. The list
// is in discovery order: the devices present at creation first, each newly
// arrived device appended.
class TJvHidDeviceController : public QObject
{
    Q_OBJECT
public:
    using EnumerateHandler = std::function<bool(TJvHidDevice *HidDev, int Idx)>;
    using DeviceChangeHandler = std::function<void()>;
    using DeviceUnplugHandler = std::function<void(TJvHidDevice *HidDev)>;

    // Lists the devices present at once; later changes come from the backend.
    explicit TJvHidDeviceController(HidBackend *backend, QObject *parent = nullptr);
    ~TJvHidDeviceController() override;

    void setOnEnumerate(EnumerateHandler handler);
    // Raised once at assignment, even when nothing changed, so that a device
    // already plugged in is found; then after each re-scan that found a change.
    void setOnDeviceChange(DeviceChangeHandler handler);
    void setOnDeviceUnplug(DeviceUnplugHandler handler);

    // Reports every plugged-in device, in list order, the held one included.
    // Stops after a handler that answers false. Returns how many were reported.
    int Enumerate();

    // Sets HidDev to none, then hands out the first listed device with these
    // IDs that nobody holds. False when there is none.
    bool CheckOutByID(TJvHidDevice *&HidDev, quint16 vendorId, quint16 productId);

    // Ends the hold and sets HidDev to none. Safe inside the unplug
    // notification of that very device.
    void CheckIn(TJvHidDevice *&HidDev);

    int Count() const { return int(m_list.size()); }
    TJvHidDevice *Device(int index) const { return m_list.at(size_t(index)).get(); }

    // Looks at the backend's devices again; unplug notifications first, then
    // the device-change notification when anything was added or removed.
    void Rescan();

private:
    void runPendingRescan();

    HidBackend *m_backend = nullptr;
    std::vector<std::unique_ptr<TJvHidDevice>> m_list;
    // Gone devices, kept alive while their notification runs or while held.
    std::vector<std::unique_ptr<TJvHidDevice>> m_unplugged;
    EnumerateHandler m_onEnumerate;
    DeviceChangeHandler m_onDeviceChange;
    DeviceUnplugHandler m_onDeviceUnplug;
    int m_busy = 0;
    bool m_rescanPending = false;
};
