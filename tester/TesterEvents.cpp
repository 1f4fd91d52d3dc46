/*
 * Forwards the watcher's callbacks and the outcome of session holds as signals, emitted directly
 * within the calls that cause them.
 */
#include "tester/TesterEvents.h"

#include "tester/TesterSession.h"
#include "tester/TesterWatcher.h"

TesterEvents::TesterEvents(TesterSession &session, TesterWatcher &watcher, QObject *parent)
    : QObject(parent), m_session(session), m_watcher(watcher)
{
}

TesterEvents::~TesterEvents()
{
    // The callbacks capture this, and the watcher is only referenced, so it could call them after
    // this object is gone.
    m_watcher.setOnDevice({});
    m_watcher.setOnLook({});
    m_watcher.setOnHeldDeparture({});
}

void TesterEvents::start()
{
    // Every reported device is handled: the report goes on to the next one.
    m_watcher.setOnDevice([this](HidDevice *device) {
        emit deviceReported(device);
        return true;
    });
    m_watcher.setOnLook([this] { emit devicesChanged(); });
    m_watcher.setOnHeldDeparture([this](HidDevice *device) { emit heldTesterLeaving(device); });
}

HoldResult TesterEvents::hold(HidDevice *device)
{
    const HoldResult result = m_session.hold(device);
    if (result == HoldResult::Held)
        emit heldChanged(true);
    return result;
}

void TesterEvents::release()
{
    // Read before the release, which clears the state that decides whether to signal.
    const bool wasHeld = m_session.isHeld();
    m_session.release();
    if (wasHeld)
        emit heldChanged(false);
}
