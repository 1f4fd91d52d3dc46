#include "hid/HidDeviceController.h"

#include "hid/HidLog.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

HidDeviceController::HidDeviceController(HidBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    for (const HidDeviceInfo &info : m_backend->devices())
        add(info);
    // Queued: a backend may notice a change in the middle of an exchange, and
    // the list must not change under a running handler.
    connect(m_backend, &HidBackend::changed, this, &HidDeviceController::rescan,
            Qt::QueuedConnection);
}

HidDeviceController::~HidDeviceController() = default;

void HidDeviceController::add(const HidDeviceInfo &info)
{
    m_list.push_back(std::make_unique<HidDevice>(m_backend, info));
    m_list.back()->m_arrival = ++m_arrivals;
}

void HidDeviceController::setOnEnumerate(EnumerateHandler handler)
{
    m_onEnumerate = std::move(handler);
}

void HidDeviceController::setOnDeviceChange(DeviceChangeHandler handler)
{
    m_onDeviceChange = std::move(handler);
    if (m_onDeviceChange) {
        // Counts as busy, so a rescan() called from the handler is put off instead of changing the
        // list under it.
        ++m_busy;
        m_onDeviceChange();
        --m_busy;
        runPendingScan();
    }
}

void HidDeviceController::setOnDeviceUnplug(DeviceUnplugHandler handler)
{
    m_onDeviceUnplug = std::move(handler);
}

int HidDeviceController::enumerate()
{
    ++m_busy;
    int reported = 0;
    // Re-scans wait while handlers run, so the list holds still here.
    for (size_t i = 0; i < m_list.size(); ++i) {
        HidDevice *device = m_list[i].get();
        if (!device->isPluggedIn())
            continue;
        ++reported;
        const bool goOn = m_onEnumerate ? m_onEnumerate(device, int(i)) : true;
        // The handler may have opened the device, for instance by asking for its caps; only a held
        // one keeps its connection.
        if (!device->isCheckedOut())
            device->close();
        if (!goOn)
            break;
    }
    --m_busy;
    runPendingScan();
    return reported;
}

bool HidDeviceController::checkOut(HidDevice *&device, quint16 vendorId, quint16 productId,
                                   const QString &path)
{
    device = nullptr;
    for (const auto &listed : m_list) {
        // One this user may not open may be the one asked for: its open says so.
        const bool matches = listed->isAccessDenied() ||
                             (listed->vendorId() == vendorId && listed->productId() == productId);
        if (listed->isPluggedIn() && !listed->isCheckedOut() && matches &&
            (path.isEmpty() || listed->path() == path)) {
            listed->m_checkedOut = true;
            device = listed.get();
            return true;
        }
    }
    return false;
}

void HidDeviceController::checkIn(HidDevice *&held)
{
    HidDevice *device = held;
    held = nullptr;
    if (!device)
        return;
    device->m_checkedOut = false;
    device->close();
    // A gone device leaves for good; while a notification still runs, the
    // re-scan frees it when the notification has returned.
    if (m_busy == 0) {
        // Matches nothing while the device is still listed, so a plugged-in one stays in m_list
        // for the next check-out.
        std::erase_if(m_unplugged, [device](const auto &d) { return d.get() == device; });
    }
}

void HidDeviceController::rescan()
{
    if (m_busy > 0) {
        m_rescanPending = true;
        return;
    }
    ++m_busy;
    const QList<HidDeviceInfo> present = m_backend->devices();
    QHash<QString, QString> presentInstances; // path -> instance
    for (const HidDeviceInfo &info : present)
        presentInstances.insert(info.path, info.instance);

    std::vector<HidDevice *> gone;
    for (auto it = m_list.begin(); it != m_list.end();) {
        const auto found = presentInstances.constFind((*it)->path());
        // Two empty instances compare equal, so for a backend that cannot tell them apart the path
        // alone decides.
        if (found != presentInstances.cend() && *found == (*it)->instance()) {
            ++it;
            continue;
        }
        qCDebug(lcKvlHid) << "device gone" << (*it)->path();
        (*it)->m_pluggedIn = false;
        // A held device may be in use on its holder's thread: its exchanges fail from now on,
        // and its connection is closed by the holder or at the check-in.
        if (!(*it)->isCheckedOut())
            (*it)->close();
        // The raw pointer outlives the move below: only ownership changes hands, the device itself
        // stays where it is.
        gone.push_back(it->get());
        m_unplugged.push_back(std::move(*it));
        it = m_list.erase(it);
    }
    bool added = false;
    for (const HidDeviceInfo &info : present) {
        // Replaced devices have left m_list by now, so a tester replugged onto the same path is
        // not found here and is appended under a new arrival number.
        const bool listed = std::any_of(m_list.begin(), m_list.end(),
                                        [&](const auto &d) { return d->path() == info.path; });
        if (!listed) {
            qCDebug(lcKvlHid).nospace() << "device added " << info.path << " " << Qt::hex
                                        << info.vendorId << ":" << info.productId;
            add(info);
            added = true;
        }
    }

    // Walks `gone` rather than m_unplugged, which may also contain held devices that an earlier
    // scan already reported.
    for (HidDevice *device : gone) {
        if (m_onDeviceUnplug)
            m_onDeviceUnplug(device);
    }
    // Frees what the handlers checked in, which checkIn() left alone while m_busy was set; devices
    // still held wait here.
    std::erase_if(m_unplugged, [](const auto &d) { return !d->isCheckedOut(); });

    if ((added || !gone.empty()) && m_onDeviceChange)
        m_onDeviceChange();
    --m_busy;
    runPendingScan();
}

void HidDeviceController::runPendingScan()
{
    if (m_busy == 0 && m_rescanPending) {
        m_rescanPending = false;
        // Runs from the event loop, after the current caller has returned; several requests made
        // while busy end up as one scan.
        QTimer::singleShot(0, this, &HidDeviceController::rescan);
    }
}
