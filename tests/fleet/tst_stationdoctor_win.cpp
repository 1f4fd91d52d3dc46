/*
 * Answers the test with fixed values or the path it was given; only the user name is asked of
 * Windows. nobodyAsRoot() and lendToNobody() both decline, so no folder changes owner here.
 */
#include "tests/fleet/tst_stationdoctor.h"

#include <QDir>

#include <windows.h>

#include <iterator>

QString DoctorSystem::me()
{
    wchar_t name[256 + 1];
    // Counted in characters, not bytes, with the closing null included: 257 here.
    DWORD size = DWORD(std::size(name));
    return ::GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QStringLiteral("kvl");
}

// Windows gives no file to a group: the setup's group is a word in the mends only.
QString DoctorSystem::myGroup()
{
    return QStringLiteral("Users");
}

QStringList DoctorSystem::checksWithoutSettings()
{
    return {QStringLiteral("system"), QStringLiteral("lock"), QStringLiteral("settings")};
}

DoctorCheck::Status DoctorSystem::settingsMissing()
{
    return DoctorCheck::Status::Ok;
}

QString DoctorSystem::folderOk(const QString &path, const QString &)
{
    return path;
}

QString DoctorSystem::inCommand(const QString &path)
{
    // The quotes keep a path with spaces one argument: C:\a b becomes "C:\a b".
    return QLatin1Char('"') + path + QLatin1Char('"');
}

bool DoctorSystem::namesFoldCase()
{
    return true;
}

qint64 DoctorSystem::nobodyAsRoot()
{
    return -1;
}

bool DoctorSystem::lendToNobody(const QString &, bool)
{
    return false;
}
