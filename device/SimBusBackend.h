#pragma once

#include "HidBackend.h"

#include <QFileSystemWatcher>
#include <QHash>

class SimBusConnection;

// HID devices on the simulator bus: every socket file in a directory is one virtual device
// (see SimBusProtocol.h). All exchanges are synchronous with bounded waits, because the
// utility talks to its device from the GUI thread.
class SimBusBackend : public HidBackend
{
    Q_OBJECT
public:
    // Creates the directory if it is missing, so devices plugged in later are still seen.
    explicit SimBusBackend(const QString &directory, QObject *parent = nullptr);

    QString directory() const { return m_directory; }
    // How long a device may take to accept a connection and send its hello.
    void setHelloTimeout(int milliseconds) { m_helloTimeoutMs = milliseconds; }

    QList<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) override;

    // Identifies one socket file, so a device that dropped the utility's connection stays out
    // of the list until a new socket takes its name.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changeTimeNs = 0;
        bool operator==(const FileIdentity &) const = default;
    };

private:
    friend class SimBusConnection;
    // A held connection was closed by its device or broke the protocol.
    void connectionLost(const QString &path, const FileIdentity &identity);

    QString m_directory;
    QFileSystemWatcher m_watcher;
    int m_helloTimeoutMs = 1000;
    QHash<QString, FileIdentity> m_lostDevices;
};
