/*
 * Finds the testers on the bus, checks one out of the controller and has the link hold it; the
 * reads, selections and sends then go through that link. A device is checked out before the link
 * holds it and checked in after the link lets go, and a failed hold checks it in at once.
 */
#include "tester/TesterSession.h"

#include "tester/ReportProtocol.h"

TesterSession::TesterSession(HidBackend *backend) : m_controller(backend) {}

TesterSession::~TesterSession()
{
    release();
}

bool TesterSession::isTester(const HidDevice *device)
{
    // One this user may not open is taken for a tester, so that holding it says why it cannot
    // be used, as hidraw's node does.
    return device && (device->isAccessDenied() || (device->vendorId() == TesterLink::VendorId &&
                                                   device->productId() == TesterLink::ProductId));
}

QStringList TesterSession::testerPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_controller.count(); ++i) {
        const HidDevice *device = m_controller.device(i);
        if (device->isPluggedIn() && isTester(device))
            paths << device->path();
    }
    return paths;
}

HoldResult TesterSession::hold(const QString &path)
{
    // Comes before the search, so the old tester is gone even when this call then finds nothing to
    // hold.
    release();
    const QStringList paths = testerPaths();
    if (paths.isEmpty())
        return HoldResult::NoTester;
    if (!path.isEmpty() && !paths.contains(path))
        return HoldResult::NoSuchDevice;
    // Without a path the choice must be unambiguous: one tester is taken, two give Several.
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

HoldResult TesterSession::hold(HidDevice *device)
{
    release();
    // The reported device itself: a first tester that cannot be used must not
    // stand in the way of a second at another path.
    if (!device || !m_controller.checkOut(m_device, TesterLink::VendorId, TesterLink::ProductId,
                                          device->path()))
        return HoldResult::Failed;
    const HoldResult result = m_link.hold(m_device);
    if (result != HoldResult::Held)
        m_controller.checkIn(m_device);
    return result;
}

void TesterSession::release()
{
    // The link goes first, dropping its lock, before the controller gets the device back.
    if (m_link.isConnected())
        m_device = m_link.release();
    if (m_device)
        m_controller.checkIn(m_device);
}

TesterLink::TextReply TesterSession::readStored(FileKind kind, SlotNumber slot)
{
    return m_link.readFile(kind, slot);
}

TesterLink::TextReply TesterSession::selectProduct(SlotNumber slot)
{
    return m_link.selectSlot(slot);
}

TesterLink::Error TesterSession::ping()
{
    // Reads the whole key file and keeps only the error, so a silent tester takes the full reply
    // timeout.
    return m_link.readFile(FileKind::Key).error;
}

TesterSession::Sent TesterSession::send(const FileText &file, bool engineeringMode,
                                        const std::function<bool()> &confirm)
{
    Sent sent;
    // Checked before `confirm` runs, so nobody is asked about a file that would be refused anyway.
    sent.check = checkSend(file, engineeringMode, m_link);
    if (!sent.check.ok())
        return sent;
    if (confirm && !confirm()) {
        sent.declined = true;
        return sent;
    }
    // A link error such as Stopped can still come back here, although Sent::written() looks only
    // at the check and the answer.
    sent.error = m_link.writeFile(*file.kind, file.bytes);
    return sent;
}

QByteArray TesterSession::asStored(const QByteArray &bytes)
{
    return ReportProtocol::asReadBack(bytes);
}
