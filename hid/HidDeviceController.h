#pragma once

#include "hid/HidDevice.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Keeps the list of HID devices and tells its owner when it changes. The list
// is in discovery order: the devices present at creation first, each newly
// arrived device appended.
class HidDeviceController : public QObject
{
    Q_OBJECT
public:
    using EnumerateHandler = std::function<bool(HidDevice *device, int index)>;
    using DeviceChangeHandler = std::function<void()>;
    using DeviceUnplugHandler = std::function<void(HidDevice *device)>;

    // Lists the devices present at once; later changes come from the backend.
    explicit HidDeviceController(HidBackend *backend, QObject *parent = nullptr);
    ~HidDeviceController() override;

    void setOnEnumerate(EnumerateHandler handler);
    // Raised once at assignment, even when nothing changed, so that a device
    // already plugged in is found; then after each re-scan that found a change.
    void setOnDeviceChange(DeviceChangeHandler handler);
    void setOnDeviceUnplug(DeviceUnplugHandler handler);

    // Reports every plugged-in device, in list order, the held one included.
    // Stops after a handler that answers false. Returns how many were reported.
    int enumerate();

    // Sets `device` to none, then hands out the first listed device with these
    // IDs (and this path, unless empty) that nobody holds. False when there is none.
    bool checkOut(HidDevice *&device, quint16 vendorId, quint16 productId,
                  const QString &path = QString());

    // Ends the hold and sets `held` to none. Safe inside the unplug
    // notification of that very device.
    void checkIn(HidDevice *&held);

    int count() const { return int(m_list.size()); }
    HidDevice *device(int index) const { return m_list.at(size_t(index)).get(); }

    // Looks at the backend's devices again; unplug notifications first, then
    // the device-change notification when anything was added or removed. A device
    // whose path stays but whose instance changed was unplugged and plugged in again:
    // it is reported gone, and comes back as a new device.
    void rescan();

private:
    void runPendingScan();
    void add(const HidDeviceInfo &info);

    HidBackend *m_backend = nullptr;
    std::vector<std::unique_ptr<HidDevice>> m_list;
    // Gone devices, kept alive while their notification runs or while held.
    std::vector<std::unique_ptr<HidDevice>> m_unplugged;
    EnumerateHandler m_onEnumerate;
    DeviceChangeHandler m_onDeviceChange;
    DeviceUnplugHandler m_onDeviceUnplug;
    int m_busy = 0;
    bool m_rescanPending = false;
    quint64 m_arrivals = 0;
};
