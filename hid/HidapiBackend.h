#pragma once

#include "hid/HidBackend.h"
#include "hid/HidapiPlatform.h"

#include <QHash>
#include <QMutex>
#include <QSet>

class QTimer;
struct hid_device_info;

// Real hardware through hidapi. Hot-plug notices come from the system (udev; Windows' device
// changes, see HidapiPlatform), or from a slow re-scan where it gives none.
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
    // Where the system keeps a tester's lock (HidapiPlatform::lockName()).
    HidLockName lockName(const QString &path) const override;

    // One entry per path of hid_enumerate()'s `list`, in the order the paths first appear.
    static QList<HidDeviceInfo> devicesFrom(const hid_device_info *list);

protected:
    enum class Watch { Auto, Poll };
    // Watch::Poll skips the system's notices and re-scans every `pollIntervalMs`.
    HidapiBackend(Watch watch, int pollIntervalMs, QObject *parent = nullptr);

    // Every HID device hidapi sees now.
    virtual QList<HidDeviceInfo> enumerate();
    virtual QString instanceOf(const QString &path) { return HidapiPlatform::instanceOf(path); }
    // A read or write found the device `instance` at `path` gone, whatever the hotplug notices
    // say. The controller is told to scan again, and the next devices() leaves it out if `path`
    // still leads to that instance, so that its holder lets it go. A look a moment later lists
    // it again if it is still there: then it is taken afresh, with no replug.
    void markLost(const QString &path, const QString &instance);

private:
    void noteChange();
    void pollForChanges();
    QList<HidDeviceInfo> withoutLostDevices(QList<HidDeviceInfo> devices);
    // Each device with its instance, so a tester plugged in again onto its node is told apart.
    QList<HidDeviceInfo> withInstances(QList<HidDeviceInfo> devices);
    // Path and instance of each device, what a poll compares.
    static QSet<QString> seen(const QList<HidDeviceInfo> &devices);

    HidapiPlatform m_platform;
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
