#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// systemd-udevd inside the test VM, for the tests that need hotplug events and udev rules.
class UdevDaemon
{
public:
    UdevDaemon() = default;
    ~UdevDaemon() { stop(); }
    UdevDaemon(const UdevDaemon &) = delete;
    UdevDaemon &operator=(const UdevDaemon &) = delete;

    // Starts udevd and waits until its control socket is there. False with the reason in error().
    bool start(int timeoutMs = 15000);
    // Ends udevd and removes its control socket, which is how the utility tells it is running.
    void stop();
    QString error() const { return m_error; }

    // Runs udevadm with `arguments` and keeps its output; false (and error()) when it fails.
    bool udevadm(const QStringList &arguments, QString *output = nullptr, int timeoutMs = 30000);

private:
    QProcess m_process;
    QString m_error;
};
