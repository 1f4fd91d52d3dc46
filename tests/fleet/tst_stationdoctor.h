#pragma once

#include <QString>
#include <QStringList>

#include "fleet/StationDoctor.h"

// What the doctor's test needs of this system, and the words the doctor uses where the systems
// differ (tst_stationdoctor_unix.cpp, tst_stationdoctor_win.cpp).
namespace DoctorSystem {

// This user and this user's group, the station's user and group of the test's setup.
QString me();
QString myGroup();
// The ids of the checks a run makes when the station's settings file is not there: on Linux
// the udev rule, the tester's node, the access, the lock and the service beside the settings;
// on Windows one line for what is Linux's, the lock and the settings.
QStringList checksWithoutSettings();
// How the settings check ends when that file is not there: Linux's station always has one,
// while a Windows PC without it is no station.
DoctorCheck::Status settingsMissing();
// The words an ok folder's detail holds: its mode on Linux (`mode`, "0700"); on Windows, where
// the administrator's access list rules, its path.
QString folderOk(const QString &path, const QString &mode);
// A path in a mend's command line: in quotes on Windows, as it is on Linux.
QString inCommand(const QString &path);
// Whether two names that differ in letter case only name one folder: on Windows, not on Linux.
bool namesFoldCase();
// The user id of nobody when this test runs as root and the system has that user; -1 otherwise.
qint64 nobodyAsRoot();
// Gives `path` to nobody (its user and group), or back to root; false where it cannot.
bool lendToNobody(const QString &path, bool lend);

} // namespace DoctorSystem
