/*
 * Tests the write bits for group and others in a path's mode, and turns a forbidden one into a
 * failure that quotes the mode in octal.
 */
#include "fleet/ReferenceRights.h"

namespace {

// "0775"
QString modeText(QFileDevice::Permissions permissions)
{
    const int bits = int(permissions);
    // Qt keeps one hex digit per class: owner, current user, group, others. The user digit (bits 8
    // to 11) is skipped, so 0x7775 gives 0775.
    const int mode = (((bits >> 12) & 7) << 6) | (((bits >> 4) & 7) << 3) | (bits & 7);
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

// The group that may use the tester and, when the admin says so, write the reference.
const QString kStationGroup = QStringLiteral("kvl");

} // namespace

Failure ReferenceRights::writableByOthers(const QFileInfo &info, bool groupMayWrite)
{
    const QFileDevice::Permissions permissions = info.permissions();
    const bool others = permissions.testFlag(QFileDevice::WriteOther);
    // Group write is excused only when the setting allows it and the group is kvl; write for
    // others is refused regardless.
    const bool group = permissions.testFlag(QFileDevice::WriteGroup) &&
                       !(groupMayWrite && info.group() == kStationGroup);
    if (!others && !group)
        return {};
    return Failure::of(
        Failure::What::Folder,
        QStringLiteral("The reference %1 may be written by users other than its owner (mode %2); "
                       "make it writable for its owner only (chmod go-w)%3.")
            .arg(info.filePath(), modeText(permissions),
                 groupMayWrite ? QStringLiteral(", or for the group %1 only").arg(kStationGroup)
                               : QString()));
}
