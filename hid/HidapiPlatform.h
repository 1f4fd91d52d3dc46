#pragma once

#include "hid/HidBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// What hidapi leaves to the system, for HidapiBackend: a device's report lengths, what tells
// one plug-in from the next, why an open failed, where its lock lives, and the notices of
// devices coming and going. HidapiPlatform_linux.cpp (hidraw, sysfs, udev) and
// HidapiPlatform_win.cpp (the HID class driver, the device-change notices).
class HidapiPlatform
{
public:
    struct Description
    {
        HidCaps caps;
        bool usesReportIds = false;
    };

    HidapiPlatform();
    ~HidapiPlatform();
    HidapiPlatform(const HidapiPlatform &) = delete;
    HidapiPlatform &operator=(const HidapiPlatform &) = delete;

    // The report lengths of the device at `path`, looked at before hidapi opens it; none, with
    // the reason in `whyNot`, when `path` is no HID device of the system's.
    static std::optional<Description> describe(const QString &path, HidOpenError *whyNot);
    // Tells this plug-in from an earlier device at the same path; empty when unknown.
    static QString instanceOf(const QString &path);
    // Why hidapi's open of `path` failed, given the errno it left behind.
    static HidOpenError classifyOpenFailure(const QString &path, int openErrno);
    static HidLockName lockName(const QString &path);

    // Calls `changed` on `context`'s thread, perhaps several times, when the system says HID
    // devices came or went. False when the system will not say: the backend then looks itself.
    bool startWatching(QObject *context, std::function<void()> changed);
    void stopWatching();

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};
