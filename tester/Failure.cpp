/*
 * Builds Failure values and turns them into the sentence a user reads. The factories fill only the
 * fields their case needs, and describe() picks by `what` which of them to word: the hold with its
 * detail and access facts, the link error, or the detail alone. Success passes through the same
 * path: Error::None and HoldResult::Held give a default Failure, for which failed() is false and
 * describe() is empty.
 */
#include "tester/Failure.h"

#include "files/SystemError.h"
#include "tester/DeviceAccess.h"

namespace {

QString linkWords(TesterLink::Error error)
{
    // There is no default label, so a compiler can warn about a new enumerator without words; the
    // return after the switch covers a value outside the enum.
    switch (error) {
    case TesterLink::Error::None:
        return QString();
    case TesterLink::Error::NoTester:
        return QStringLiteral("No KVL is connected.");
    case TesterLink::Error::ReportTooShort:
        return QStringLiteral("The device's reports are too short for a KVL.");
    case TesterLink::Error::TooLarge:
        return QStringLiteral("The file does not fit into one report to the KVL.");
    case TesterLink::Error::Stopped:
        return QStringLiteral("The link to the KVL was stopped.");
    case TesterLink::Error::Timeout:
        return QStringLiteral("The KVL did not answer.");
    case TesterLink::Error::ReadFailed:
        return QStringLiteral("The answer of the KVL could not be read.");
    }
    return QString();
}

QString holdWords(HoldResult result, const QString &detail,
                  const std::optional<DeviceAccessFacts> &access)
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
    case HoldResult::NoPermission: {
        // Linux gives HID devices to root only, unless a udev rule says otherwise. Without the
        // facts of the refusal only the refusal itself is known.
        if (access)
            return describeDeviceAccess(*access);
        DeviceAccessFacts refused;
        // Rule and group facts were not gathered for this refusal, so the flag is cleared as on a
        // system without udev, and only the node and the reason are filled in.
        refused.udevRules = false;
        refused.node = detail;
        refused.reason = systemMessage(std::make_error_code(std::errc::permission_denied));
        return describeDeviceAccess(refused);
    }
    case HoldResult::ReportsTooShort:
        return QStringLiteral("The device's reports are too short for a KVL.");
    // Both leave the switch for the general sentence, which does not show `detail`.
    case HoldResult::Gone:
    case HoldResult::Failed:
        break;
    }
    return QStringLiteral("The KVL could not be opened.");
}

} // namespace

QString Failure::describe() const
{
    switch (what) {
    case What::None:
        return QString();
    case What::Hold:
        return holdWords(hold, detail, access);
    case What::Exchange:
        return linkWords(link);
    case What::Stopped:
        // A detail given with the stop wins over the other wordings. Without one, a cancel reads
        // "cancelled", and a stop whose link error is Timeout reads "The KVL did not answer."
        if (detail.isEmpty())
            return cancelled ? QStringLiteral("cancelled") : linkWords(link);
        break;
    case What::Folder:
    case What::History:
    case What::EmptySlot:
    case What::OtherTester:
    case What::NoRoom:
    case What::TooLarge:
    case What::Declined:
    case What::NotInLine:
        break;
    }
    return detail;
}

// `what` is taken as given: with What::None the result does not count as failed, and describe()
// leaves the detail out.
Failure Failure::of(What what, const QString &detail)
{
    Failure failure;
    failure.what = what;
    failure.detail = detail;
    return failure;
}

Failure Failure::of(TesterLink::Error error)
{
    Failure failure;
    if (error != TesterLink::Error::None) {
        failure.what = What::Exchange;
        failure.link = error;
    }
    return failure;
}

// Going through of(HoldResult) sets what, hold and detail as for any other NoPermission; the facts
// added after it make holdWords() describe them in place of its bare refusal.
Failure Failure::denied(const DeviceAccessFacts &facts)
{
    Failure failure = of(HoldResult::NoPermission, facts.node);
    failure.access = facts;
    return failure;
}

Failure Failure::of(HoldResult result, const QString &detail)
{
    Failure failure;
    if (result != HoldResult::Held) {
        failure.what = What::Hold;
        failure.hold = result;
        failure.detail = detail;
    }
    return failure;
}
