#pragma once

#include "hid/HidDeviceController.h"
#include "tester/TesterLink.h"

#include <QStringList>

#include <functional>

// The testers on a HID bus, for a program without a window that holds one
// tester from its start to its end: it finds them, holds the one asked for and
// lets it go again when done or destroyed.
class TesterSession
{
public:
    explicit TesterSession(HidBackend *backend);
    ~TesterSession();
    TesterSession(const TesterSession &) = delete;
    TesterSession &operator=(const TesterSession &) = delete;

    // The paths of the plugged-in testers, in discovery order.
    QStringList testerPaths() const;

    // Holds the tester at `path`, or the only one when `path` is empty. Lets a
    // tester held before go first.
    HoldResult hold(const QString &path = QString());
    void release();

    TesterLink &link() { return m_link; }

    // Called when testers may have come or gone (also once when set).
    void setOnDevicesChanged(std::function<void()> handler)
    {
        m_controller.setOnDeviceChange(std::move(handler));
    }

private:
    HidDeviceController m_controller;
    TesterLink m_link;
    HidDevice *m_device = nullptr;
};
