/*
 * Keeps the device list in step with the backend and runs the owner's handlers. m_busy is above
 * zero while handlers may run; a Rescan() arriving then only sets m_rescanPending, and
 * runPendingRescan() queues it once the count is back to zero. A device that disappears moves from
 * m_list to m_unplugged, so a pointer to it stays valid until its notification has run and it is
 * checked in.
 */
#include "device/JvHidDeviceController.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

TJvHidDeviceController::TJvHidDeviceController(HidBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    for (const HidDeviceInfo &info : m_backend->devices())
        m_list.push_back(std::make_unique<TJvHidDevice>(m_backend, info));
    // Queued: a backend may notice a change in the middle of an exchange, and
    // the list must not change under a running handler.
    connect(m_backend, &HidBackend::changed, this, &TJvHidDeviceController::Rescan,
            Qt::QueuedConnection);
}

TJvHidDeviceController::~TJvHidDeviceController() = default;

void TJvHidDeviceController::setOnEnumerate(EnumerateHandler handler)
{
    m_onEnumerate = std::move(handler);
}

void TJvHidDeviceController::setOnDeviceChange(DeviceChangeHandler handler)
{
    m_onDeviceChange = std::move(handler);
    // Counted as busy, so a Rescan() called from inside the handler waits until it has returned.
    if (m_onDeviceChange) {
        ++m_busy;
        m_onDeviceChange();
        --m_busy;
        runPendingRescan();
    }
}

void TJvHidDeviceController::setOnDeviceUnplug(DeviceUnplugHandler handler)
{
    m_onDeviceUnplug = std::move(handler);
}

int TJvHidDeviceController::Enumerate()
{
    ++m_busy;
    int reported = 0;
    // Re-scans wait while handlers run, so the list holds still here.
    for (size_t i = 0; i < m_list.size(); ++i) {
        TJvHidDevice *device = m_list[i].get();
        if (!device->IsPluggedIn())
            continue;
        ++reported;
        const bool goOn = m_onEnumerate ? m_onEnumerate(device, int(i)) : true;
        // The handler may have opened the device, for instance through GetCaps(); the connection
        // is kept only for a device that is checked out.
        if (!device->IsCheckedOut())
            device->CloseFile();
        if (!goOn)
            break;
    }
    --m_busy;
    runPendingRescan();
    return reported;
}

bool TJvHidDeviceController::CheckOutByID(TJvHidDevice *&HidDev, quint16 vendorId,
                                          quint16 productId)
{
    HidDev = nullptr;
    for (const auto &device : m_list) {
        if (device->IsPluggedIn() && !device->IsCheckedOut() && device->VendorID() == vendorId &&
            device->ProductID() == productId) {
            device->m_checkedOut = true;
            HidDev = device.get();
            return true;
        }
    }
    return false;
}

void TJvHidDeviceController::CheckIn(TJvHidDevice *&HidDev)
{
    TJvHidDevice *device = HidDev;
    HidDev = nullptr;
    if (!device)
        return;
    device->m_checkedOut = false;
    device->CloseFile();
    // A gone device leaves for good; while a notification still runs, the
    // re-scan frees it when the notification has returned.
    if (m_busy == 0) {
        // Finds nothing for a device still in m_list, which stays there for a later check-out.
        std::erase_if(m_unplugged, [device](const auto &d) { return d.get() == device; });
    }
}

void TJvHidDeviceController::Rescan()
{
    if (m_busy > 0) {
        m_rescanPending = true;
        return;
    }
    ++m_busy;
    const QList<HidDeviceInfo> present = m_backend->devices();
    QSet<QString> presentPaths;
    for (const HidDeviceInfo &info : present)
        presentPaths.insert(info.path);

    // Plain pointers, as ownership moves to m_unplugged. They last through the notifications below
    // because CheckIn() erases nothing while m_busy is above zero.
    std::vector<TJvHidDevice *> gone;
    for (auto it = m_list.begin(); it != m_list.end();) {
        if (presentPaths.contains((*it)->Path())) {
            ++it;
            continue;
        }
        (*it)->m_pluggedIn = false;
        (*it)->CloseFile();
        // Taken before the move, which leaves the list entry null.
        gone.push_back(it->get());
        m_unplugged.push_back(std::move(*it));
        it = m_list.erase(it);
    }
    bool added = false;
    for (const HidDeviceInfo &info : present) {
        // Devices are matched by path alone, so a known path keeps its object and any hold on it.
        // With A and B listed and B and C present, A goes, B stays and C is appended.
        const bool listed = std::any_of(m_list.begin(), m_list.end(),
                                        [&](const auto &d) { return d->Path() == info.path; });
        if (!listed) {
            m_list.push_back(std::make_unique<TJvHidDevice>(m_backend, info));
            added = true;
        }
    }

    for (TJvHidDevice *device : gone) {
        if (m_onDeviceUnplug)
            m_onDeviceUnplug(device);
    }
    // A device checked in by its unplug handler is freed here; one still held waits for CheckIn().
    std::erase_if(m_unplugged, [](const auto &d) { return !d->IsCheckedOut(); });

    if ((added || !gone.empty()) && m_onDeviceChange)
        m_onDeviceChange();
    --m_busy;
    runPendingRescan();
}

void TJvHidDeviceController::runPendingRescan()
{
    if (m_busy == 0 && m_rescanPending) {
        m_rescanPending = false;
        // Run from the event loop, not inside the caller; several requests made while busy end in
        // one re-scan.
        QTimer::singleShot(0, this, &TJvHidDeviceController::Rescan);
    }
}
