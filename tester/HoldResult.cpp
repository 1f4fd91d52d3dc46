/*
 * Translates the result of opening a device into the answer for holding it.
 */
#include "tester/HoldResult.h"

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
        // This breaks to the Failed below; having no default lets the compiler warn about an
        // unhandled new enumerator.
        break;
    }
    return HoldResult::Failed;
}
