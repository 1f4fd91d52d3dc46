#pragma once

#include "fleet/StationDoctor.h"

// What the doctor's portable checks share with its system's part (StationDoctor_unix.cpp,
// StationDoctor_win.cpp): the checks' shapes, and the words that name a system's own ways.
namespace DoctorParts {

inline DoctorCheck ok(const QString &id, const QString &detail)
{
    return {id, DoctorCheck::Status::Ok, detail, {}};
}

inline DoctorCheck failed(const QString &id, const QString &detail, const QString &mend,
                          DoctorCheck::Status status = DoctorCheck::Status::Failed)
{
    return {id, status, detail, mend};
}

// Where the station's settings are when the setup names no other file.
QString defaultSettingsFile();
// The check when that file is not there.
DoctorCheck settingsMissing(const QString &id, const QString &file);
// "sudoedit FILE" where the file is root's.
QString editSettings(const QString &file);
// A station folder of that name in the place the README suggests.
QString stationFolder(const QString &name);
// A path as a mend's command line takes it: on Windows in quotes, since the station's folders
// there are under "KVL USB Utility"; as it is on Linux.
QString commandPath(const QString &path);
// A command as the station's user would run it.
QString asStationUser(const QString &user, const QString &command);

} // namespace DoctorParts
