#include "hid/HidapiConnection.h"

#include "hid/HidLog.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

HidapiConnection::HidapiConnection(hid_device *device, HidCaps caps, bool usesReportIds,
                                   std::function<void()> lost, std::function<bool()> nodeGone)
    : m_device(device), m_lost(std::move(lost)), m_nodeGone(std::move(nodeGone)), m_caps(caps),
      m_usesReportIds(usesReportIds), m_buffer(caps.inputLength, '\0')
{
}

HidapiConnection::~HidapiConnection()
{
    if (m_device)
        hid_close(m_device);
}

bool HidapiConnection::write(const QByteArray &report)
{
    if (report.isEmpty())
        return false;
    int written = 0;
    do {
        errno = 0;
        written =
            hid_write(m_device, reinterpret_cast<const uchar *>(report.constData()), report.size());
        // An interrupted write sent nothing, so sending it again sends it once.
    } while (written < 0 && failed("write", errno) == Failure::Interrupted);
    return written == report.size();
}

HidReadResult HidapiConnection::read(QByteArray &report, int timeoutMs)
{
    if (m_buffer.isEmpty())
        return HidReadResult::Error; // the device declares no input report
    // hidapi's poll() gives up on any signal the program receives, and each try would wait the
    // whole timeout again: the tries share one deadline. A negative timeout waits for good.
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (;;) {
        errno = 0;
        const int got = hid_read_timeout(m_device, reinterpret_cast<uchar *>(m_buffer.data()),
                                         m_buffer.size(), int(deadline.remainingTime()));
        if (got >= 0)
            return placeReport(reinterpret_cast<const uchar *>(m_buffer.constData()), got,
                               m_usesReportIds, m_caps.inputLength, report);
        if (failed("read", errno) != Failure::Interrupted)
            return HidReadResult::Error;
        if (deadline.hasExpired())
            return HidReadResult::Timeout;
    }
}

HidapiConnection::Failure HidapiConnection::classifyFailure(int error, bool nodeGone)
{
    if (error == EINTR)
        return Failure::Interrupted;
    // hidraw answers ENODEV once its device has left, and poll() a hang-up, which hidapi turns
    // into -1 without setting errno.
    if (error == ENODEV || error == 0 || nodeGone)
        return Failure::Gone;
    // A stalled or timed-out transfer, say: the next one may well go through.
    return Failure::Passing;
}

HidapiConnection::Failure HidapiConnection::failed(const char *call, int error)
{
    const bool nodeGone = error != EINTR && m_nodeGone && m_nodeGone();
    const Failure failure = classifyFailure(error, nodeGone);
    if (failure != Failure::Interrupted) {
        const wchar_t *message = hid_error(m_device);
        qCDebug(lcKvlHid).nospace()
            << call << " failed: " << (message ? QString::fromWCharArray(message) : QString())
            << " (errno " << error << "), "
            << (failure == Failure::Gone ? "the device is gone" : "the device stays");
    }
    if (failure == Failure::Gone) {
        if (auto lost = std::exchange(m_lost, nullptr))
            lost();
    }
    return failure;
}

HidReadResult HidapiConnection::placeReport(const uchar *data, int got, bool usesReportIds,
                                            int inputLength, QByteArray &report)
{
    if (got < 0)
        return HidReadResult::Error;
    if (got == 0)
        return HidReadResult::Timeout;
    report.fill('\0', inputLength);
    const int offset = usesReportIds ? 0 : 1;
    const int count = std::clamp(inputLength - offset, 0, got);
    if (count > 0)
        std::memcpy(report.data() + offset, data, count);
    return HidReadResult::Ok;
}
