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

HoldResult TesterSession::hold(const QString &path)
{
    release();
    const QStringList paths = testerPaths();
    if (paths.isEmpty())
        return HoldResult::NoTester;
    if (!path.isEmpty() && !paths.contains(path))
        return HoldResult::NoSuchDevice;
    if (path.isEmpty() && paths.size() > 1)
        return HoldResult::Several;
    if (!m_controller.checkOut(m_device, TesterLink::VendorId, TesterLink::ProductId,
                               path.isEmpty() ? paths.constFirst() : path))
        return HoldResult::Failed;
    const HoldResult result = m_link.hold(m_device);
    if (result != HoldResult::Held)
        m_controller.checkIn(m_device);
    return result;
}

void TesterSession::release()
{
    if (m_link.isConnected())
        m_link.release();
    if (m_device)
        m_controller.checkIn(m_device);
}
