#pragma once

#include "hid/HidDeviceController.h"
#include "tester/TesterLink.h"

#include <QStringList>

// The testers on a HID bus, for a program without a window that holds one
// tester from its start to its end: it finds them, holds the one asked for and
// lets it go again when done or destroyed.
class TesterSession
{
public:
    enum class Outcome {
        Held,
        NoTester,         // no tester is plugged in
        NoSuchDevice,     // none at the path asked for
        Several,          // more than one and no path to choose
        InUse,            // another program holds it
        LockFailed,       // its lock cannot be taken: link().lockFailure() says why
        PermissionDenied, // this user may not open it
        Unusable,         // its reports are too short for a request
        OpenFailed,       // it went away or could not be opened
    };

    explicit TesterSession(HidBackend *backend);
    ~TesterSession();
    TesterSession(const TesterSession &) = delete;
    TesterSession &operator=(const TesterSession &) = delete;

    // The paths of the plugged-in testers, in discovery order.
    QStringList testerPaths() const;

    // Holds the tester at `path`, or the only one when `path` is empty. Lets a
    // tester held before go first.
    Outcome hold(const QString &path = QString());
    void release();

    TesterLink &link() { return m_link; }

private:
    HidDeviceController m_controller;
    TesterLink m_link;
    HidDevice *m_device = nullptr;
};
