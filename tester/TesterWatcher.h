#pragma once

#include "tester/HoldResult.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class HidDevice;
class TesterSession;

// Which testers come and go on the session's bus, for the window, kvlctl and
// watch alike. A tester is known by its arrival (HidDevice::arrival()), not by
// its path: one pulled out and plugged in again onto the same node, even while
// its owner was busy, arrives anew. A tester the backend found lost leaves, and
// arrives anew when it is still there. A tester held elsewhere, or whose lock
// failed, is looked at again by retryIn().
class TesterWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TesterWatcher(TesterSession &session, QObject *parent = nullptr);
    ~TesterWatcher() override;

    // Runs `look` once now, then whenever devices came or went and when a retry is due.
    void setOnLook(std::function<void()> look);
    // Runs `departure` when the held tester leaves (unplugged or found lost); other
    // devices leaving change nothing. The session still holds it while this runs.
    void setOnHeldDeparture(std::function<void(HidDevice *device)> departure);
    // What reportDevices() runs for each device.
    void setOnDevice(std::function<bool(HidDevice *device)> handler);
    // Reports every plugged-in device, in discovery order, the held one
    // included, until the handler answers false.
    void reportDevices();

    // Looks again in `ms`, for a tester held elsewhere or whose lock failed.
    void retryIn(int ms);
    bool retryPending() const { return m_retry.isActive(); }
    // The results worth a retry: another program may let the tester go, or the
    // lock may work at the next try.
    static bool worthRetry(HoldResult result)
    {
        return result == HoldResult::InUse || result == HoldResult::LockFailed;
    }

    // The plugged-in testers not yet marked handled in their plug-in, in discovery order.
    QList<HidDevice *> unhandledTesters();
    void markHandled(const HidDevice *device);
    // True the first time this is asked for the device's plug-in and this result:
    // what is said once per plug-in ("in use", "no permission").
    bool firstNotice(const HidDevice *device, HoldResult result);

private:
    // Forgets what it noted about devices that are gone.
    void forgetGone();

    TesterSession &m_session;
    QTimer m_retry;
    std::function<void()> m_look;
    QSet<quint64> m_handled;             // arrivals
    QSet<QPair<quint64, int>> m_noticed; // arrival, HoldResult
};
