#pragma once

#include "simbus/SimBusProtocol.h"

#include "sim/BusListener.h"

#include <QHash>
#include <QObject>

#include <optional>

class QIODevice;
class TesterModel;

// Plugs one virtual HID device into a simulator bus directory and serves every connection
// the utility makes to it.
class SimDeviceServer : public QObject
{
    Q_OBJECT
public:
    // Without a model the device only sends its hello and ignores every frame, like any other
    // HID device that happens to be plugged in.
    SimDeviceServer(const SimBus::Hello &hello, TesterModel *model, QObject *parent = nullptr);
    ~SimDeviceServer() override;

    // Listens under a dot-name and then renames the device file into place, so the utility
    // never sees a device that is not ready yet.
    bool plugIn(const QString &busDirectory, QString *errorMessage);
    // The socket's name in the bus folder instead of one of its own: a device plugged in
    // again onto the same node. Set before plugIn().
    void setSocketName(const QString &name) { m_socketName = name; }
    // Removes the socket file: the device is unplugged.
    void unplug();
    QString socketPath() const { return m_socketPath; }

    // After handling `reports` output reports (and sending their replies) the device leaves the
    // bus on its own, as a tester pulled out part-way through an exchange; 0 never.
    void setUnplugAfter(int reports) { m_reportsLeft = reports; }
    // After handling `reports` output reports the device answers nothing more but stays plugged
    // in, as a tester that hangs; 0 never.
    void setStallAfter(int reports) { m_answersLeft = reports; }
    // Each reply goes out `ms` milliseconds after its request came in, as a tester on USB
    // answers only at the bus's next polling frame; 0 at once. Replies keep their order.
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    // The reply to the first request with `requestCode` goes out `ms` milliseconds late, after
    // the replies to the requests that follow it, or never when `ms` is negative: a tester
    // that misses one answer and then carries on.
    void setHoldBackReply(quint8 requestCode, int ms)
    {
        m_holdBackCode = requestCode;
        m_holdBackMs = ms;
    }

signals:
    // Raised once the device has left the bus through setUnplugAfter().
    void unpluggedItself();

private:
    void acceptConnections();
    void receive(QIODevice *socket);
    void unplugNow();

    SimBus::Hello m_hello;
    TesterModel *m_model = nullptr;
    BusListener m_server;
    QString m_socketPath;
    QString m_socketName;
    QHash<QIODevice *, SimBus::FrameDecoder> m_decoders;
    int m_reportsLeft = 0;
    int m_answersLeft = 0;
    int m_replyDelayMs = 0;
    std::optional<quint8> m_holdBackCode;
    int m_holdBackMs = -1;
    bool m_stalled = false;
};
