#pragma once

#include "tester/HoldResult.h"

#include <QObject>

class HidDevice;
class TesterSession;
class TesterWatcher;

// The session's bus and its hold as Qt signals, for a front end that observes
// them rather than being called back: the window. It adds no exchange and no
// timer; every signal is raised inside the call that caused it.
class TesterEvents : public QObject
{
    Q_OBJECT
public:
    TesterEvents(TesterSession &session, TesterWatcher &watcher, QObject *parent = nullptr);
    ~TesterEvents() override;

    // Starts the signals. devicesChanged() comes once at once, so a tester that
    // is plugged in is reported (and may be held) before this returns.
    void start();

    // Holds `device` through the session; heldChanged(true) when it was taken.
    HoldResult hold(HidDevice *device);
    // Lets the held tester go; heldChanged(false) when one was held.
    void release();

signals:
    // Devices came or went, a retry is due, or the signals just started: report them again.
    void devicesChanged();
    // One plugged-in device, the held one included, while the watcher reports them.
    void deviceReported(HidDevice *device);
    // The held tester was unplugged or found lost; the session still holds it.
    void heldTesterLeaving(HidDevice *device);
    void heldChanged(bool held);

private:
    TesterSession &m_session;
    TesterWatcher &m_watcher;
};
