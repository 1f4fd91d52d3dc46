#include "hid/HidapiPlatform.h"

#include "hid/Hidraw.h"
#include "hid/ReportDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>

#include <libudev.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString hidrawSysfsDir(const QString &path, const QString &sysfsRoot)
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

} // namespace

QByteArray Hidraw::readReportDescriptor(const QString &path, const QString &sysfsRoot)
{
    const QString dir = hidrawSysfsDir(path, sysfsRoot);
    if (dir.isEmpty())
        return {};
    QFile file(dir + QStringLiteral("/device/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString Hidraw::deviceInstance(const QString &path, const QString &sysfsRoot)
{
    const QString dir = hidrawSysfsDir(path, sysfsRoot);
    return dir.isEmpty() ? QString()
                         : QFileInfo(dir + QStringLiteral("/device")).canonicalFilePath();
}

HidOpenError Hidraw::classifyOpenFailure(const QString &path, int openErrno)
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

// Hot-plug notices from udev, one socket the event loop watches.
struct HidapiPlatform::Watch
{
    ~Watch()
    {
        delete notifier;
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};

HidapiPlatform::HidapiPlatform() = default;

HidapiPlatform::~HidapiPlatform()
{
    stopWatching();
}

std::optional<HidapiPlatform::Description> HidapiPlatform::describe(const QString &path,
                                                                    HidOpenError *whyNot)
{
    // hidapi 0.13 has no call for the descriptor, but the kernel exports it in sysfs. Looking
    // first also keeps other files away from hid_open_path(), which crashes on any node that
    // opens but is no hidraw device.
    const QByteArray descriptor = Hidraw::readReportDescriptor(path);
    if (descriptor.isEmpty()) {
        *whyNot = QFileInfo::exists(path) ? HidOpenError::Other : HidOpenError::Gone;
        return std::nullopt;
    }
    const ReportDescriptorSummary summary = parseReportDescriptor(descriptor);
    return Description{summary.caps, summary.usesReportIds};
}

QString HidapiPlatform::instanceOf(const QString &path)
{
    return Hidraw::deviceInstance(path);
}

HidOpenError HidapiPlatform::classifyOpenFailure(const QString &path, int openErrno)
{
    return Hidraw::classifyOpenFailure(path, openErrno);
}

HidLockName HidapiPlatform::lockName(const QString &path)
{
    // hidapi does not hand out its descriptor, so the lock opens the node a second time. hidraw
    // queues input reports for that open file too, at most 64, which it drops unread when closed.
    // Every program that may open the tester sees its lock, and nothing is left on disk.
    return {path, HidLockName::Kind::DeviceNode};
}

bool HidapiPlatform::startWatching(QObject *context, std::function<void()> changed)
{
    // Only udevd sends on the "udev" group: without it a monitor opens fine but never hears
    // anything (containers, minimal systems), so the backend polls instead.
    if (::access("/run/udev/control", F_OK) != 0)
        return false;
    auto watch = std::make_unique<Watch>();
    watch->context = udev_new();
    if (!watch->context)
        return false;
    watch->monitor = udev_monitor_new_from_netlink(watch->context, "udev");
    const bool ok =
        watch->monitor &&
        udev_monitor_filter_add_match_subsystem_devtype(watch->monitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(watch->monitor) >= 0 &&
        udev_monitor_get_fd(watch->monitor) >= 0;
    if (!ok)
        return false;
    watch->notifier =
        new QSocketNotifier(udev_monitor_get_fd(watch->monitor), QSocketNotifier::Read);
    udev_monitor *monitor = watch->monitor;
    QObject::connect(watch->notifier, &QSocketNotifier::activated, context,
                     [monitor, changed = std::move(changed)] {
                         while (udev_device *device = udev_monitor_receive_device(monitor))
                             udev_device_unref(device);
                         changed();
                     });
    m_watch = std::move(watch);
    return true;
}

void HidapiPlatform::stopWatching()
{
    m_watch.reset();
}
