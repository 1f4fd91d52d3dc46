#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One kvl-tester-sim --uhid process: a device in the running kernel for as long as it runs.
class UhidTester
{
public:
    UhidTester() = default;
    ~UhidTester() { stop(); }
    UhidTester(const UhidTester &) = delete;
    UhidTester &operator=(const UhidTester &) = delete;

    // Starts the simulator with `arguments` after --uhid and waits (at most `timeoutMs`) until
    // the kernel shows the device's hidraw node. False with the reason in error().
    bool start(const QStringList &arguments = {}, int timeoutMs = 30000);
    // Ends the simulator (SIGTERM, as Ctrl+C would) and waits until its node is gone.
    bool stop(int timeoutMs = 10000);

    // /dev/hidrawN of the device, empty before start().
    QString node() const { return m_node; }
    QString error() const { return m_error; }
    QString output() const { return m_output; }

    // The hidraw nodes of every kernel HID device with these USB IDs, plugged in now.
    static QStringList hidrawNodes(quint16 vendorId = 0x0894, quint16 productId = 0x8000);

private:
    QProcess m_process;
    QString m_node;
    QString m_error;
    QString m_output;
};
