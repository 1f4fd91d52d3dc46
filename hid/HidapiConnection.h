#pragma once

#include "hid/HidBackend.h"

#include <hidapi.h>

#include <functional>

// A device opened through hidapi's hidraw backend.
class HidapiConnection : public HidConnection
{
public:
    // Takes ownership of `device`. `usesReportIds` says whether hidraw puts the report ID in front
    // of the input reports it hands over. `lost` runs once, at the first failed read or write.
    HidapiConnection(hid_device *device, HidCaps caps, bool usesReportIds,
                     std::function<void()> lost = {});
    ~HidapiConnection() override;
    Q_DISABLE_COPY_MOVE(HidapiConnection)

    HidCaps caps() const override { return m_caps; }
    bool write(const QByteArray &report) override;
    HidReadResult read(QByteArray &report, int timeoutMs) override;

    // Turns `got` bytes that hid_read_timeout() left in `data` into a report of `inputLength`
    // bytes whose byte 0 is the report ID: hidraw leaves the ID out for devices without report
    // IDs, so those get a 0 in front. Short reports are zero-filled, overlong ones cut.
    static HidReadResult placeReport(const uchar *data, int got, bool usesReportIds,
                                     int inputLength, QByteArray &report);

private:
    void reportLost();

    hid_device *m_device = nullptr;
    std::function<void()> m_lost;
    HidCaps m_caps;
    bool m_usesReportIds = false;
    QByteArray m_buffer;
};
