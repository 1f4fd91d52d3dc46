#pragma once

#include "hid/HidBackend.h"

#include <QHash>
#include <QMutex>
#include <QSet>

class QSocketNotifier;
class QTimer;
struct hid_device_info;
struct udev;
struct udev_monitor;

// Real hardware through hidapi (hidraw). Hot-plug notices come from udev, or from a slow re-scan
// where no udev daemon is running.
class HidapiBackend : public HidBackend
{
    Q_OBJECT
public:
    explicit HidapiBackend(QObject *parent = nullptr);
    ~HidapiBackend() override;

    // The devices hidapi lists, less those marked lost since the last call. Also what the next
    // rescan compares with.
    QList<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) override;
    // The hidraw node itself: every program that may open the tester sees its lock, and
    // nothing is left on disk.
    HidLockName lockName(const QString &path) const override;

    // One entry per path of hid_enumerate()'s `list`, in the order the paths first appear.
    static QList<HidDeviceInfo> devicesFrom(const hid_device_info *list);
    // Why hid_open_path() failed for `path`, given the errno it left behind.
    static HidOpenError classifyOpenFailure(const QString &path, int openErrno);
    // The report descriptor of the hidraw node `path` (e.g. /dev/hidraw3) as the kernel exports it
    // under `sysfsRoot`; empty when `path` is no hidraw node or the descriptor cannot be read.
    static QByteArray readReportDescriptor(const QString &path,
                                           const QString &sysfsRoot = QStringLiteral("/sys"));
    // The sysfs directory of the HID device behind the hidraw node `path`, e.g.
    // /sys/devices/.../0003:0894:8000.0004. The number after the dot is new for every device
    // the kernel adds, so this tells a replugged tester from the one that had its node before.
    // Empty when `path` is no hidraw node.
    static QString deviceInstance(const QString &path,
                                  const QString &sysfsRoot = QStringLiteral("/sys"));

protected:
    enum class Watch { Auto, Poll };
    // Watch::Poll skips udev and re-scans every `pollIntervalMs`.
    HidapiBackend(Watch watch, int pollIntervalMs, QObject *parent = nullptr);

    // Every HID device hidapi sees now.
    virtual QList<HidDeviceInfo> enumerate();
    virtual QString instanceOf(const QString &path) { return deviceInstance(path); }
    // A read or write found the device `instance` at `path` gone, whatever the hotplug notices
    // say. The controller is told to scan again, and the next devices() leaves it out if `path`
    // still leads to that instance, so that its holder lets it go. A look a moment later lists
    // it again if it is still there: then it is taken afresh, with no replug.
    void markLost(const QString &path, const QString &instance);

private:
    bool startUdevMonitor();
    void stopUdevMonitor();
    void drainMonitor();
    void pollForChanges();
    QList<HidDeviceInfo> withoutLostDevices(QList<HidDeviceInfo> devices);
    // Each device with its instance, so a tester plugged in again onto its node is told apart.
    QList<HidDeviceInfo> withInstances(QList<HidDeviceInfo> devices);
    // Path and instance of each device, what a poll compares.
    static QSet<QString> seen(const QList<HidDeviceInfo> &devices);
    static QString hidrawSysfsDir(const QString &path, const QString &sysfsRoot);

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pollTimer = nullptr;
    // The paths and instances of the last list handed out by devices(): a rescan that finds
    // others says so.
    QSet<QString> m_lastSeen;
    // Path -> instance of the devices marked lost since the last devices().
    QHash<QString, QString> m_lost;
    bool m_changePending = false;
    // hidapi keeps the last error of hid_enumerate() and hid_open_path() in one global string:
    // a device's own thread opens it while this thread may be looking for devices.
    QMutex m_hidapiMutex;
};
