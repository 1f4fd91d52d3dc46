#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// One HID device as a backend sees it while scanning.
struct HidDeviceInfo
{
    QString path; // unique while the device stays plugged in
    // Tells this plug-in from an earlier device at the same path (a tester pulled out and
    // plugged in again onto the same node); empty when the backend cannot tell.
    QString instance;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString productName;
    // Present, but this user may not open it, so who it is cannot be asked (IDs and name
    // unknown): it may be a tester, and opening it says permission denied.
    bool accessDenied = false;
};

// Report lengths count byte 0, the report ID (the Windows HIDP_CAPS convention).
struct HidCaps
{
    quint16 inputLength = 0;
    quint16 outputLength = 0;
};

// InUse: another program holds the tester (its lock is taken). Unusable: it
// opened, but its reports are too short to carry a request.
enum class HidOpenError { None, PermissionDenied, Gone, InUse, Unusable, Other };

// Where the lock lives that keeps every other program off a device while one program holds it
// (a FileLock on this path), as the backend chooses it: the device's own node where the system
// can lock one (hidraw), else a file of its own. It lives with the device, so every program
// that can reach the device sees the same lock, whatever its environment or user.
struct HidLockName
{
    enum class Kind {
        DeviceNode, // the device's own node: only opened, never made or removed
        LockFile,   // a file beside the device, made when missing and removed when let go
    };
    QString path; // empty: the device cannot be locked
    Kind kind = Kind::DeviceNode;
};

enum class HidReadResult { Ok, Timeout, Error };

// An open device. Lives only while the utility uses the device, on one thread: the one that
// opened it.
class HidConnection
{
public:
    virtual ~HidConnection() = default;
    virtual HidCaps caps() const = 0;
    // Writes one whole output report (byte 0 is the report ID).
    virtual bool write(const QByteArray &report) = 0;
    // Reads the oldest unread input report into `report` (resized to the input length).
    virtual HidReadResult read(QByteArray &report, int timeoutMs) = 0;
};

// A source of HID devices: hidapi for real hardware, the simulator bus, or a test fake.
// devices() runs on the backend's thread; open() and lockName() may also run on a thread that
// works one checked-out device, and that thread then uses and closes the connection.
class HidBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Devices plugged in now, in a stable order.
    virtual QList<HidDeviceInfo> devices() = 0;
    // Opens a device; on failure returns nullptr and says why in `error`.
    virtual std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) = 0;
    // The file that locks the device at `path`.
    virtual HidLockName lockName(const QString &path) const = 0;

signals:
    // The set of devices may have changed; the controller scans again.
    void changed();
};
