#pragma once

#include "hid/HidBackend.h"

#include "simbus/BusSocket.h"
#include "simbus/SimBusProtocol.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QTimer>

class SimBusConnection;

// HID devices on the simulator bus: every device file in a directory is one virtual device
// (see SimBusProtocol.h and, for how the system carries it, BusSocket.h). All exchanges are
// synchronous with bounded waits, because the utility talks to its device from the GUI thread, or
// from a thread of the device's own.
class SimBusBackend : public HidBackend
{
    Q_OBJECT
public:
    // A folder that cannot serve as a bus (missing ones included: none is created) is said
    // once on standard error and looked at again every second, so devices plugged in once it
    // can serve are still seen.
    explicit SimBusBackend(const QString &directory, QObject *parent = nullptr);
    ~SimBusBackend() override;

    // What keeps `directory` from being a bus ("it is not a folder"); empty when it can be one.
    static QString folderProblem(const QString &directory);

    QString directory() const { return m_directory; }
    // How long the devices new to a scan may take, together, to send their hellos.
    void setHelloTimeout(int milliseconds) { m_helloTimeoutMs = milliseconds; }

    QList<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) override;
    // A socket cannot be locked: ".NAME.lock" beside the device's socket NAME. The dot keeps it
    // out of the device list.
    HidLockName lockName(const QString &path) const override;

    // Identifies one socket file, so a device that dropped the utility's connection stays out
    // of the list until a new socket takes its name.
    using FileIdentity = BusSocket::EntryIdentity;

private:
    friend class SimBusConnection;
    // A held connection was closed by its device or broke the protocol.
    void connectionLost(const QString &path, const FileIdentity &identity);
    // The utility closed a connection it held.
    void connectionClosed(const QString &path, const FileIdentity &identity);
    // Starts watching the folder once it can be; true when it just started.
    bool watchDirectory();

    // A greeted device: its connection, kept for the open, or -1 once handed out.
    struct Greeted
    {
        BusSocket::Handle fd = BusSocket::NoHandle;
        FileIdentity identity;
        SimBus::Hello hello;
    };

    QString m_directory;
    QFileSystemWatcher m_watcher;
    QTimer m_rewatch;
    QString m_reported;
    int m_helloTimeoutMs = 1000;
    // Guards the three tables below: a device's own thread opens and closes its connection.
    QMutex m_devicesMutex;
    QHash<QString, FileIdentity> m_lostDevices;
    QHash<QString, Greeted> m_greeted;
    // Sockets that gave no usable hello; asked again only when a new socket takes the name.
    QHash<QString, FileIdentity> m_silent;
};
