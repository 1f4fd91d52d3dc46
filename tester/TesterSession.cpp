#include "tester/TesterSession.h"

TesterSession::TesterSession(HidBackend *backend) : m_controller(backend) {}

TesterSession::~TesterSession()
{
    release();
}

QStringList TesterSession::testerPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_controller.count(); ++i) {
        const HidDevice *device = m_controller.device(i);
        if (device->isPluggedIn() && device->vendorId() == TesterLink::VendorId &&
            device->productId() == TesterLink::ProductId)
            paths << device->path();
    }
    return paths;
}

TesterSession::Outcome TesterSession::hold(const QString &path)
{
    release();
    const QStringList paths = testerPaths();
    if (paths.isEmpty())
        return Outcome::NoTester;
    if (!path.isEmpty() && !paths.contains(path))
        return Outcome::NoSuchDevice;
    if (path.isEmpty() && paths.size() > 1)
        return Outcome::Several;
    if (!m_controller.checkOut(m_device, TesterLink::VendorId, TesterLink::ProductId,
                               path.isEmpty() ? paths.constFirst() : path))
        return Outcome::OpenFailed;
    switch (m_link.hold(m_device)) {
    case HidOpenError::None:
        return Outcome::Held;
    case HidOpenError::InUse:
        m_controller.checkIn(m_device);
        return Outcome::InUse;
    case HidOpenError::PermissionDenied:
        m_controller.checkIn(m_device);
        return Outcome::PermissionDenied;
    case HidOpenError::Unusable:
        m_controller.checkIn(m_device);
        return Outcome::Unusable;
    case HidOpenError::LockFailed:
        m_controller.checkIn(m_device);
        return Outcome::LockFailed;
    case HidOpenError::Gone:
    case HidOpenError::Other:
        break;
    }
    m_controller.checkIn(m_device);
    return Outcome::OpenFailed;
}

void TesterSession::release()
{
    if (m_link.isConnected())
        m_link.release();
    if (m_device)
        m_controller.checkIn(m_device);
}
