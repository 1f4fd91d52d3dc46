#include "fleet/StationDoctor.h"

#include "fleet/GitRunner.h"
#include "fleet/StationDoctorParts.h"

#include <QDir>
#include <QFileInfo>

// The doctor on Windows: the lock, and a station's settings, folders, git identity and remote.
// The udev rule, the tester group and the systemd service are Linux's: the HID class driver
// opens the tester for every user, and Windows has no such service to check.

using DoctorParts::failed;
using DoctorParts::ok;
using Status = DoctorCheck::Status;

namespace {

QString programData()
{
    const QString folder = qEnvironmentVariable("ProgramData");
    return QDir::toNativeSeparators(
        QDir(folder.isEmpty() ? QStringLiteral("C:/ProgramData") : folder)
            .filePath(QStringLiteral("KVL USB Utility")));
}

} // namespace

QString DoctorParts::defaultSettingsFile()
{
    return programData() + QStringLiteral("\\kvl-watch");
}

DoctorCheck DoctorParts::settingsMissing(const QString &id, const QString &file)
{
    return ok(id, QStringLiteral("%1 is not there: this PC is no station").arg(file));
}

QString DoctorParts::editSettings(const QString &file)
{
    return QStringLiteral("edit %1 as an administrator").arg(file);
}

QString DoctorParts::stationFolder(const QString &name)
{
    return programData() + QLatin1Char('\\') + name;
}

QString DoctorParts::commandPath(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString DoctorParts::asStationUser(const QString &, const QString &command)
{
    return command;
}

QList<DoctorCheck> StationDoctor::run() const
{
    QList<DoctorCheck> checks{
        ok(QStringLiteral("system"),
           QStringLiteral("the udev rule, the tester group and the service are Linux's: "
                          "not checked on Windows")),
        lock()};
    checks += station();
    return checks;
}

// A station folder: there, and writable when the station writes it. Its owner and rights are the
// administrator's business on Windows, and no service of its own empties a temporary folder.
DoctorCheck StationDoctor::folder(const QString &id, const QString &path, bool written) const
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        if (id == QLatin1String("history"))
            return failed(
                id,
                QStringLiteral("%1 is not there yet: watch would make a history without a remote")
                    .arg(path),
                QStringLiteral("git clone URL %1").arg(DoctorParts::commandPath(path)),
                Status::Warning);
        return failed(id, QStringLiteral("%1 is not a folder").arg(path),
                      written ? QStringLiteral("mkdir \"%1\"").arg(path)
                              : DoctorParts::editSettings(m_setup.settingsFile) +
                                    QStringLiteral(": name the reference folder"));
    }
    if (written && !info.isWritable())
        return failed(id, QStringLiteral("%1 may not be written by this user").arg(path),
                      QStringLiteral("give this user the right to change %1").arg(path));
    return ok(id, path);
}

// Windows has no station user to become: ls-remote runs as this user.
GitResult StationDoctor::listRemoteAsStationUser(const QString &, const QStringList &,
                                                 QString *) const
{
    return {};
}
