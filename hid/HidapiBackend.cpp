#include "hid/HidapiBackend.h"

#include "hid/HidapiConnection.h"
#include "hid/ReportDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <hidapi.h>
#include <libudev.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    if (watch == Watch::Auto && startUdevMonitor())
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
    stopUdevMonitor();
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

    // hidapi 0.13 has no call for the descriptor, but the kernel exports it in sysfs. Looking
    // first also keeps other files away from hid_open_path(), which crashes on any node that
    // opens but is no hidraw device.
    const QByteArray descriptor = readReportDescriptor(path);
    if (descriptor.isEmpty()) {
        why = QFileInfo::exists(path) ? HidOpenError::Other : HidOpenError::Gone;
        return nullptr;
    }

    QMutexLocker locker(&m_hidapiMutex);
    errno = 0;
    hid_device *device = hid_open_path(QFile::encodeName(path).constData());
    const int openErrno = errno;
    locker.unlock();
    if (!device) {
        why = classifyOpenFailure(path, openErrno);
        return nullptr;
    }
    const ReportDescriptorSummary summary = parseReportDescriptor(descriptor);
    why = HidOpenError::None;
    // A read or write that finds the device gone is believed before any hotplug notice: a
    // tester unplugged and plugged in again quickly gets a new node while this one is held open.
    const QString instance = instanceOf(path);
    auto lost = [backend = QPointer<HidapiBackend>(this), path, instance] {
        if (backend)
            backend->markLost(path, instance);
    };
    auto nodeGone = [backend = QPointer<HidapiBackend>(this), path, instance] {
        return (backend ? backend->instanceOf(path) : deviceInstance(path)) != instance;
    };
    return std::make_unique<HidapiConnection>(device, summary.caps, summary.usesReportIds,
                                              std::move(lost), std::move(nodeGone));
}

HidLockName HidapiBackend::lockName(const QString &path) const
{
    // hidapi does not hand out its descriptor, so the lock opens the node a second time. hidraw
    // queues input reports for that open file too, at most 64, which it drops unread when closed.
    return {path, HidLockName::Kind::DeviceNode};
}

HidOpenError HidapiBackend::classifyOpenFailure(const QString &path, int openErrno)
{
    if (openErrno == EACCES || openErrno == EPERM)
        return HidOpenError::PermissionDenied;
    const QByteArray node = QFile::encodeName(path);
    if (::access(node.constData(), F_OK) != 0)
        return HidOpenError::Gone; // unplugged before or while we opened it
    if (openErrno == ENOENT || openErrno == ENODEV || openErrno == ENXIO)
        return HidOpenError::Gone;
    // errno may have been overwritten on hidapi's way out; the node's mode still tells.
    if (::access(node.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return HidOpenError::PermissionDenied;
    return HidOpenError::Other;
}

QString HidapiBackend::hidrawSysfsDir(const QString &path, const QString &sysfsRoot)
{
    // Going by the device number rather than the file name also follows symlinks such as
    // /dev/kvl, and turns away character devices of other kinds.
    struct stat node;
    if (::stat(QFile::encodeName(path).constData(), &node) != 0 || !S_ISCHR(node.st_mode))
        return {};
    const QString dir =
        sysfsRoot +
        QStringLiteral("/dev/char/%1:%2").arg(major(node.st_rdev)).arg(minor(node.st_rdev));
    const QString subsystem = QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath();
    if (QFileInfo(subsystem).fileName() != QLatin1String("hidraw"))
        return {};
    return dir;
}

QByteArray HidapiBackend::readReportDescriptor(const QString &path, const QString &sysfsRoot)
{
    const QString dir = hidrawSysfsDir(path, sysfsRoot);
    if (dir.isEmpty())
        return {};
    QFile file(dir + QStringLiteral("/device/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString HidapiBackend::deviceInstance(const QString &path, const QString &sysfsRoot)
{
    const QString dir = hidrawSysfsDir(path, sysfsRoot);
    return dir.isEmpty() ? QString()
                         : QFileInfo(dir + QStringLiteral("/device")).canonicalFilePath();
}

bool HidapiBackend::startUdevMonitor()
{
    // Only udevd sends on the "udev" group: without it a monitor opens fine but never hears
    // anything (containers, minimal systems), so poll instead.
    if (::access("/run/udev/control", F_OK) != 0)
        return false;
    m_udev = udev_new();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    const bool ok =
        m_monitor &&
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0 && udev_monitor_get_fd(m_monitor) >= 0;
    if (!ok) {
        stopUdevMonitor();
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidapiBackend::drainMonitor);
    return true;
}

void HidapiBackend::stopUdevMonitor()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void HidapiBackend::drainMonitor()
{
    while (udev_device *device = udev_monitor_receive_device(m_monitor))
        udev_device_unref(device);
    // Plugging in one device sends a burst of events; the controller needs to scan once.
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
