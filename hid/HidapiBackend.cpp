#include "hid/HidapiBackend.h"

#include "hid/HidapiConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <hidapi.h>

#include <cerrno>

namespace {
constexpr int kPollIntervalMs = 2000;
// How soon a device that was left out as lost, but is still listed, is looked for again.
constexpr int kRelookMs = 1000;
} // namespace

HidapiBackend::HidapiBackend(QObject *parent) : HidapiBackend(Watch::Auto, kPollIntervalMs, parent)
{
}

HidapiBackend::HidapiBackend(Watch watch, int pollIntervalMs, QObject *parent) : HidBackend(parent)
{
    hid_init();
    if (watch == Watch::Auto && m_platform.startWatching(this, [this] { noteChange(); }))
        return;

    // Each rescan compares with the last list devices() handed out, which the controller takes
    // at once: a device that comes or goes before the event loop runs is a change as well.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &HidapiBackend::pollForChanges);
    m_pollTimer->start();
}

HidapiBackend::~HidapiBackend()
{
    m_platform.stopWatching();
    hid_exit();
}

QList<HidDeviceInfo> HidapiBackend::devices()
{
    const QList<HidDeviceInfo> all = enumerate();
    QList<HidDeviceInfo> result = withInstances(withoutLostDevices(all));
    // Left out once, a lost device is let go by whoever holds it. One that is still there after
    // all (it failed while going, or said so wrongly) comes back at the next look, as a device
    // to be opened afresh.
    m_lost.clear();
    if (result.size() != all.size())
        QTimer::singleShot(kRelookMs, this, &HidapiBackend::pollForChanges);
    m_lastSeen = seen(result);
    return result;
}

QList<HidDeviceInfo> HidapiBackend::withInstances(QList<HidDeviceInfo> devices)
{
    for (HidDeviceInfo &info : devices)
        info.instance = instanceOf(info.path);
    return devices;
}

QSet<QString> HidapiBackend::seen(const QList<HidDeviceInfo> &devices)
{
    QSet<QString> result;
    for (const HidDeviceInfo &info : devices)
        result.insert(info.path + QLatin1Char('\n') + info.instance);
    return result;
}

QList<HidDeviceInfo> HidapiBackend::enumerate()
{
    const QMutexLocker locker(&m_hidapiMutex);
    hid_device_info *all = hid_enumerate(0, 0);
    QList<HidDeviceInfo> result = devicesFrom(all);
    hid_free_enumeration(all);
    return result;
}

QList<HidDeviceInfo> HidapiBackend::withoutLostDevices(QList<HidDeviceInfo> devices)
{
    if (m_lost.isEmpty())
        return devices;
    for (auto it = devices.begin(); it != devices.end();) {
        const auto lost = m_lost.constFind(it->path);
        // The node may belong to another device by now: only the lost one is left out.
        if (lost != m_lost.cend() && instanceOf(it->path) == *lost)
            it = devices.erase(it);
        else
            ++it;
    }
    return devices;
}

void HidapiBackend::markLost(const QString &path, const QString &instance)
{
    // A device worked on a thread of its own is lost there; the list is this thread's.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path, instance] { markLost(path, instance); }, Qt::QueuedConnection);
        return;
    }
    const auto known = m_lost.constFind(path);
    if (known != m_lost.cend() && *known == instance)
        return; // the write failed, now the read: one rescan is enough
    m_lost.insert(path, instance);
    emit changed();
}

QList<HidDeviceInfo> HidapiBackend::devicesFrom(const hid_device_info *list)
{
    QList<HidDeviceInfo> result;
    QSet<QString> seen;
    for (const hid_device_info *d = list; d; d = d->next) {
        if (!d->path)
            continue;
        // hidraw lists a node once per top-level collection; the first entry stands for it.
        const QString path = QFile::decodeName(d->path);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        HidDeviceInfo info;
        info.path = path;
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        if (d->product_string)
            info.productName = QString::fromWCharArray(d->product_string);
        result.append(info);
    }
    return result;
}

std::unique_ptr<HidConnection> HidapiBackend::open(const QString &path, HidOpenError *error)
{
    HidOpenError ignored = HidOpenError::None;
    HidOpenError &why = error ? *error : ignored;

    const std::optional<HidapiPlatform::Description> description =
        HidapiPlatform::describe(path, &why);
    if (!description)
        return nullptr;

    QMutexLocker locker(&m_hidapiMutex);
    errno = 0;
    hid_device *device = hid_open_path(QFile::encodeName(path).constData());
    const int openErrno = errno;
    locker.unlock();
    if (!device) {
        why = HidapiPlatform::classifyOpenFailure(path, openErrno);
        return nullptr;
    }
    why = HidOpenError::None;
    // A read or write that finds the device gone is believed before any hotplug notice: a
    // tester unplugged and plugged in again quickly gets a new node while this one is held open.
    const QString instance = instanceOf(path);
    auto lost = [backend = QPointer<HidapiBackend>(this), path, instance] {
        if (backend)
            backend->markLost(path, instance);
    };
    auto nodeGone = [backend = QPointer<HidapiBackend>(this), path, instance] {
        return (backend ? backend->instanceOf(path) : HidapiPlatform::instanceOf(path)) != instance;
    };
    return std::make_unique<HidapiConnection>(device, description->caps, description->usesReportIds,
                                              std::move(lost), std::move(nodeGone));
}

HidLockName HidapiBackend::lockName(const QString &path) const
{
    return HidapiPlatform::lockName(path);
}

void HidapiBackend::noteChange()
{
    // Plugging in one device sends a burst of notices; the controller needs to scan once.
    if (m_changePending)
        return;
    m_changePending = true;
    QTimer::singleShot(0, this, [this] {
        m_changePending = false;
        emit changed();
    });
}

void HidapiBackend::pollForChanges()
{
    // A device plugged in again onto the same node between two looks is a change too.
    QSet<QString> now = seen(withInstances(withoutLostDevices(enumerate())));
    if (now == m_lastSeen)
        return;
    m_lastSeen = std::move(now);
    emit changed();
}
