/*
 * Passes the controller's device callbacks on to handlers and remembers, by arrival number, which
 * testers were dealt with. A look, run by a device change or by the retry timer, can fetch
 * candidates from unhandledTesters() and settle each with markHandled(), while firstNotice() tells
 * whether a result is news. Both queries prune the two sets first, so neither grows with repeated
 * plugging.
 */
#include "tester/TesterWatcher.h"

#include "tester/TesterSession.h"

TesterWatcher::TesterWatcher(TesterSession &session, QObject *parent)
    : QObject(parent), m_session(session)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_look)
            m_look();
    });
}

TesterWatcher::~TesterWatcher()
{
    // The session is only referenced and must outlive this object. Clearing the callbacks keeps
    // its controller from running lambdas that captured a destroyed watcher.
    m_session.controller().setOnDeviceChange({});
    m_session.controller().setOnDeviceUnplug({});
    m_session.controller().setOnEnumerate({});
}

void TesterWatcher::setOnLook(std::function<void()> look)
{
    m_look = std::move(look);
    // The controller raises it once at once, then after each change it found.
    m_session.controller().setOnDeviceChange(m_look);
}

void TesterWatcher::setOnHeldDeparture(std::function<void(HidDevice *)> departure)
{
    m_session.controller().setOnDeviceUnplug(
        [this, departure = std::move(departure)](HidDevice *device) {
            if (departure && m_session.isHeld() && device == m_session.device())
                departure(device);
        });
}

void TesterWatcher::setOnDevice(std::function<bool(HidDevice *)> handler)
{
    m_session.controller().setOnEnumerate(
        [handler = std::move(handler)](HidDevice *device, int) { return handler(device); });
}

void TesterWatcher::reportDevices()
{
    m_session.controller().enumerate();
}

void TesterWatcher::retryIn(int ms)
{
    // Starting a running timer restarts it, so the last call wins and at most one retry is
    // pending.
    m_retry.start(ms);
}

void TesterWatcher::forgetGone()
{
    QSet<quint64> present;
    const HidDeviceController &controller = m_session.controller();
    for (int i = 0; i < controller.count(); ++i) {
        if (controller.device(i)->isPluggedIn())
            present.insert(controller.device(i)->arrival());
    }
    // With arrivals 3 and 4 handled and 4 and 5 plugged in, only 4 stays.
    m_handled &= present;
    m_noticed.removeIf(
        [&present](const QPair<quint64, int> &n) { return !present.contains(n.first); });
}

QList<HidDevice *> TesterWatcher::unhandledTesters()
{
    forgetGone();
    QList<HidDevice *> testers;
    const HidDeviceController &controller = m_session.controller();
    for (int i = 0; i < controller.count(); ++i) {
        HidDevice *device = controller.device(i);
        if (device->isPluggedIn() && TesterSession::isTester(device) &&
            !m_handled.contains(device->arrival()))
            testers << device;
    }
    return testers;
}

void TesterWatcher::markHandled(const HidDevice *device)
{
    m_handled.insert(device->arrival());
}

bool TesterWatcher::firstNotice(const HidDevice *device, HoldResult result)
{
    forgetGone();
    // The result is part of the key: InUse and LockFailed on one arrival each count as new once.
    const QPair<quint64, int> key(device->arrival(), int(result));
    if (m_noticed.contains(key))
        return false;
    m_noticed.insert(key);
    return true;
}
