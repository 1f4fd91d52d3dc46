#pragma once

#include "hid/HidBackend.h"

#include <hidapi.h>

#include <functional>

// A device opened through hidapi's hidraw backend.
class HidapiConnection : public HidConnection
{
public:
    // Takes ownership of `device`. `usesReportIds` says whether hidraw puts the report ID in front
    // of the input reports it hands over. `nodeGone` tells whether the device node no longer leads
    // to the device that was opened. `lost` runs once, at the first read or write that failed
    // because the device is gone.
    HidapiConnection(hid_device *device, HidCaps caps, bool usesReportIds,
                     std::function<void()> lost = {}, std::function<bool()> nodeGone = {});
    ~HidapiConnection() override;
    Q_DISABLE_COPY_MOVE(HidapiConnection)

    HidCaps caps() const override { return m_caps; }
    bool write(const QByteArray &report) override;
    // Waits until `timeoutMs` has passed since the call, however often a signal interrupts it.
    HidReadResult read(QByteArray &report, int timeoutMs) override;

    // Turns `got` bytes that hid_read_timeout() left in `data` into a report of `inputLength`
    // bytes whose byte 0 is the report ID: hidraw leaves the ID out for devices without report
    // IDs, so those get a 0 in front. Short reports are zero-filled, overlong ones cut.
    static HidReadResult placeReport(const uchar *data, int got, bool usesReportIds,
                                     int inputLength, QByteArray &report);

    // What a failed hid_read_timeout() or hid_write() means, given the errno it left (0 when it
    // set none) and whether the device node still leads to the device.
    enum class Failure {
        Interrupted, // a signal came: try again
        Gone,        // the device has left; this connection is dead
        Passing,     // this transfer failed, the device is still there
    };
    static Failure classifyFailure(int error, bool nodeGone);

private:
    // Classifies the failure of the call that just returned -1 and reports a gone device.
    Failure failed(const char *call, int error);

    hid_device *m_device = nullptr;
    std::function<void()> m_lost;
    std::function<bool()> m_nodeGone;
    HidCaps m_caps;
    bool m_usesReportIds = false;
    QByteArray m_buffer;
};
