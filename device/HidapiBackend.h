#pragma once

#include "HidBackend.h"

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

    QList<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) override;

    // One entry per path of hid_enumerate()'s `list`, in the order the paths first appear.
    static QList<HidDeviceInfo> devicesFrom(const hid_device_info *list);
    // Why hid_open_path() failed for `path`, given the errno it left behind.
    static HidOpenError classifyOpenFailure(const QString &path, int openErrno);
    // The report descriptor of the hidraw node `path` (e.g. /dev/hidraw3) as the kernel exports it
    // under `sysfsRoot`; empty when `path` is no hidraw node or the descriptor cannot be read.
    static QByteArray readReportDescriptor(const QString &path,
                                           const QString &sysfsRoot = QStringLiteral("/sys"));

protected:
    enum class Watch { Auto, Poll };
    // Watch::Poll skips udev and re-scans every `pollIntervalMs`.
    HidapiBackend(Watch watch, int pollIntervalMs, QObject *parent = nullptr);

private:
    bool startUdevMonitor();
    void stopUdevMonitor();
    void drainMonitor();
    void pollForChanges();
    QSet<QString> scanPaths();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pollTimer = nullptr;
    QSet<QString> m_lastPaths;
    bool m_changePending = false;
};
