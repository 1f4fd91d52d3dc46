#pragma once

#include "hid/HidBackend.h"

#include <QString>

// Why a tester is or is not held: what TesterLink::hold and TesterSession::hold
// answer, for the window and kvlctl alike.
enum class HoldResult {
    Held,
    NoTester,        // no tester is plugged in
    NoSuchDevice,    // none at the path asked for
    Several,         // more than one and no path to choose
    InUse,           // another program holds it
    LockFailed,      // its lock cannot be taken for another reason: TesterLink::lockFailure()
    NoPermission,    // this user may not open it
    ReportsTooShort, // it opened, but its reports cannot carry a request
    Gone,            // it went away before it could be opened
    Failed,          // it could not be opened for another reason
};

// What a device's open error means for holding it.
HoldResult holdResultOf(HidOpenError error);
