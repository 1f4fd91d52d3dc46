#include "tester/HoldResult.h"

#include "tester/DeviceAccess.h"

QString describe(HoldResult result, const QString &detail)
{
    switch (result) {
    case HoldResult::Held:
        return QString();
    case HoldResult::NoTester:
        return QStringLiteral("No KVL is plugged in.");
    case HoldResult::NoSuchDevice:
        return QStringLiteral("No KVL is plugged in at %1.").arg(detail);
    case HoldResult::Several:
        return QStringLiteral("Several KVLs are plugged in.");
    case HoldResult::InUse:
        return QStringLiteral("The KVL is in use by another program.");
    case HoldResult::LockFailed:
        // Never used without the lock: it could write to a tester another program talks to.
        return QStringLiteral("The KVL could not be locked against other programs, so it was "
                              "not used: %1.")
            .arg(detail);
    case HoldResult::NoPermission:
        // Linux gives HID devices to root only, unless a udev rule says otherwise.
        return describeDeviceAccess(gatherDeviceAccessFacts(detail));
    case HoldResult::ReportsTooShort:
        return QStringLiteral("The device's reports are too short for a KVL.");
    case HoldResult::Gone:
    case HoldResult::Failed:
        break;
    }
    return QStringLiteral("The KVL could not be opened.");
}

HoldResult holdResultOf(HidOpenError error)
{
    switch (error) {
    case HidOpenError::None:
        return HoldResult::Held;
    case HidOpenError::PermissionDenied:
        return HoldResult::NoPermission;
    case HidOpenError::Gone:
        return HoldResult::Gone;
    case HidOpenError::InUse:
        return HoldResult::InUse;
    case HidOpenError::Unusable:
        return HoldResult::ReportsTooShort;
    case HidOpenError::Other:
        break;
    }
    return HoldResult::Failed;
}
