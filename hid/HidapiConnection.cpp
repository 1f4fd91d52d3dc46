#include "hid/HidapiConnection.h"

#include <algorithm>
#include <cstring>
#include <utility>

HidapiConnection::HidapiConnection(hid_device *device, HidCaps caps, bool usesReportIds,
                                   std::function<void()> lost)
    : m_device(device), m_lost(std::move(lost)), m_caps(caps), m_usesReportIds(usesReportIds),
      m_buffer(caps.inputLength, '\0')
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
    const int written =
        hid_write(m_device, reinterpret_cast<const uchar *>(report.constData()), report.size());
    if (written < 0)
        reportLost();
    return written == report.size();
}

HidReadResult HidapiConnection::read(QByteArray &report, int timeoutMs)
{
    if (m_buffer.isEmpty())
        return HidReadResult::Error; // the device declares no input report
    const int got = hid_read_timeout(m_device, reinterpret_cast<uchar *>(m_buffer.data()),
                                     m_buffer.size(), timeoutMs);
    if (got < 0)
        reportLost();
    return placeReport(reinterpret_cast<const uchar *>(m_buffer.constData()), got, m_usesReportIds,
                       m_caps.inputLength, report);
}

void HidapiConnection::reportLost()
{
    // hidraw fails reads and writes only once its device is gone.
    if (auto lost = std::exchange(m_lost, nullptr))
        lost();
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
