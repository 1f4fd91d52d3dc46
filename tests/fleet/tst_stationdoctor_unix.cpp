/*
 * Answers the test from the account the process runs as, looked up by effective user and group id,
 * and with fixed values or the caller's own words for the rest. A result other than -1 from
 * nobodyAsRoot() means lendToNobody() has both the root rights and the user it needs.
 */
#include "tests/fleet/tst_stationdoctor.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

QString DoctorSystem::me()
{
    return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
}

QString DoctorSystem::myGroup()
{
    return QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
}

QStringList DoctorSystem::checksWithoutSettings()
{
    return {QStringLiteral("udev-rule"), QStringLiteral("tester-node"), QStringLiteral("access"),
            QStringLiteral("lock"),      QStringLiteral("settings"),    QStringLiteral("service")};
}

DoctorCheck::Status DoctorSystem::settingsMissing()
{
    return DoctorCheck::Status::Failed;
}

QString DoctorSystem::folderOk(const QString &, const QString &mode)
{
    return mode;
}

QString DoctorSystem::inCommand(const QString &path)
{
    return path;
}

bool DoctorSystem::namesFoldCase()
{
    return false;
}

qint64 DoctorSystem::nobodyAsRoot()
{
    const passwd *nobody = ::getpwnam("nobody");
    // As a qint64, any user id stays apart from -1: 65534 comes back as 65534.
    return ::geteuid() == 0 && nobody ? qint64(nobody->pw_uid) : -1;
}

bool DoctorSystem::lendToNobody(const QString &path, bool lend)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return false;
    // Taking back sets user and group 0, whoever owned the path before.
    return ::chown(QFile::encodeName(path).constData(), lend ? nobody->pw_uid : 0,
                   lend ? nobody->pw_gid : 0) == 0;
}
