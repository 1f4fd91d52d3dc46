#include "fleet/StationDoctor.h"

#include "fleet/GitRunner.h"
#include "fleet/StationDoctorParts.h"
#include "fleet/StationFolders.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The doctor on Linux: the udev rule, the tester's node and group, the station user's folders
// and the systemd service, through the POSIX user and file calls.

using DoctorParts::failed;
using DoctorParts::ok;
using Status = DoctorCheck::Status;

namespace {

QString modeText(uint mode)
{
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

} // namespace

QString DoctorParts::defaultSettingsFile()
{
    return QStringLiteral("/etc/default/kvl-watch");
}

DoctorCheck DoctorParts::settingsMissing(const QString &id, const QString &file)
{
    return failed(id, QStringLiteral("%1 is missing: this is no station").arg(file),
                  QStringLiteral("sudo apt install kvlctl, which holds the station's settings"));
}

QString DoctorParts::editSettings(const QString &file)
{
    return QStringLiteral("sudoedit %1").arg(file);
}

QString DoctorParts::stationFolder(const QString &name)
{
    return QStringLiteral("/var/lib/kvl-watch/") + name;
}

QString DoctorParts::commandPath(const QString &path)
{
    return path;
}

QString DoctorParts::asStationUser(const QString &user, const QString &command)
{
    return QStringLiteral("sudo -u %1 %2").arg(user, command);
}

QList<DoctorCheck> StationDoctor::run() const
{
    QList<DoctorCheck> checks{udevRule(), testerNode(), access(), lock()};
    checks += station();
    checks << service();
    return checks;
}

DoctorCheck StationDoctor::testerNode() const
{
    const QString id = QStringLiteral("tester-node");
    if (m_setup.testerNodes.isEmpty())
        return ok(id, QStringLiteral("no tester plugged in: plug one in to check its node"));
    if (!m_setup.busFolder.isEmpty())
        return ok(id, QStringLiteral("%1 on the simulator bus")
                          .arg(m_setup.testerNodes.join(QStringLiteral(", "))));
    const group *wanted = ::getgrnam(m_setup.group.toLocal8Bit().constData());
    for (const QString &node : m_setup.testerNodes) {
        struct stat info;
        if (::stat(QFile::encodeName(node).constData(), &info) != 0)
            return failed(id, QStringLiteral("%1 has gone").arg(node),
                          QStringLiteral("plug the tester in again"));
        const uint mode = info.st_mode & 07777;
        if (mode != 0660 || !wanted || info.st_gid != wanted->gr_gid)
            return failed(id,
                          QStringLiteral("%1 is %2, group %3; the rule gives %4 0660")
                              .arg(node, modeText(mode), groupName(info.st_gid), m_setup.group),
                          QStringLiteral("sudo udevadm control --reload-rules && sudo udevadm "
                                         "trigger --subsystem-match=hidraw, or replug the tester"));
    }
    return ok(id, QStringLiteral("%1: 0660, group %2")
                      .arg(m_setup.testerNodes.join(QStringLiteral(", ")), m_setup.group));
}

DoctorCheck StationDoctor::access() const
{
    const QString id = QStringLiteral("access");
    const passwd *user = ::getpwuid(::geteuid());
    const QString name =
        user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
    if (::geteuid() == 0)
        return ok(id, QStringLiteral("root opens every tester"));
    const group *wanted = ::getgrnam(m_setup.group.toLocal8Bit().constData());
    if (!wanted)
        return failed(id, QStringLiteral("this system has no group %1").arg(m_setup.group),
                      QStringLiteral("sudo apt install kvlctl (it makes the group), or sudo "
                                     "groupadd --system %1")
                          .arg(m_setup.group));
    bool inProcess = ::getegid() == wanted->gr_gid;
    const int count = ::getgroups(0, nullptr);
    QList<gid_t> groups(qMax(count, 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        inProcess = inProcess || groups.contains(wanted->gr_gid);
    if (inProcess)
        return ok(id, QStringLiteral("%1 is in group %2").arg(name, m_setup.group));
    if (!m_setup.seat.isEmpty())
        return ok(id,
                  QStringLiteral("%1 is at the seat %2 (udev's uaccess)").arg(name, m_setup.seat));
    bool listed = user && user->pw_gid == wanted->gr_gid;
    for (char **member = wanted->gr_mem; member && *member && !listed; ++member)
        listed = user && QByteArray(user->pw_name) == *member;
    if (listed)
        return failed(
            id,
            QStringLiteral("%1 was added to group %2 after logging in").arg(name, m_setup.group),
            QStringLiteral("log out and in again"));
    return failed(
        id, QStringLiteral("%1 is neither in group %2 nor at a seat").arg(name, m_setup.group),
        QStringLiteral("sudo usermod -a -G %1 %2, then log in again").arg(m_setup.group, name));
}

// A station folder: kept (not under /tmp), there, the station user's, and for it alone when
// written; a reference only read, and written by no one but its owner.
DoctorCheck StationDoctor::folder(const QString &id, const QString &path, bool written) const
{
    if (!temporaryFolderOf(path, m_setup.temporaryFolders).isEmpty())
        return failed(id,
                      written ? QStringLiteral("%1 is under /tmp or /var/tmp: the service has its "
                                               "own, which goes when it stops, and the files "
                                               "with it")
                                    .arg(path)
                              : QStringLiteral("%1 is under /tmp or /var/tmp: the service has its "
                                               "own, empty, and never sees this one")
                                    .arg(path),
                      QStringLiteral("sudoedit %1: use a folder below /var/lib/kvl-watch")
                          .arg(m_setup.settingsFile));
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (id == QLatin1String("history"))
            return failed(
                id,
                QStringLiteral("%1 is not there yet: watch would make a history without a remote")
                    .arg(path),
                QStringLiteral("sudo -u %1 git clone URL %2").arg(m_setup.stationUser, path),
                Status::Warning);
        return failed(
            id, QStringLiteral("%1 is not a folder").arg(path),
            written
                ? QStringLiteral("sudo install -d -o %1 -m 0700 %2").arg(m_setup.stationUser, path)
                : QStringLiteral("sudoedit %1: name the reference folder")
                      .arg(m_setup.settingsFile));
    }
    const uint mode = info.st_mode & 07777;
    const passwd *user = ::getpwnam(m_setup.stationUser.toLocal8Bit().constData());
    // Who may write a reference is judged in station() by the rule watch applies.
    if (!written)
        return ok(id, QStringLiteral("%1, %2").arg(path, modeText(mode)));
    if (!user || info.st_uid != user->pw_uid)
        return failed(id, QStringLiteral("%1 is not the user %2's").arg(path, m_setup.stationUser),
                      QStringLiteral("sudo chown -R %1: %2").arg(m_setup.stationUser, path));
    if (mode & 0077)
        return failed(id,
                      QStringLiteral("%1 is %2: the station's files are the user %3's alone")
                          .arg(path, modeText(mode), m_setup.stationUser),
                      QStringLiteral("sudo chmod -R go= %1").arg(path));
    return ok(
        id, QStringLiteral("%1, the user %2's, %3").arg(path, m_setup.stationUser, modeText(mode)));
}

GitResult StationDoctor::listRemoteAsStationUser(const QString &repo, const QStringList &listRemote,
                                                 QString *asWhom) const
{
    const passwd *user = ::getpwnam(m_setup.stationUser.toLocal8Bit().constData());
    GitResult listed;
    if (::geteuid() == 0 && user && user->pw_uid != 0) {
        const ProgramRun run =
            m_setup.run(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid),
                                    QStringLiteral("--regid=%1").arg(user->pw_gid),
                                    QStringLiteral("--init-groups"), QStringLiteral("env"),
                                    QStringLiteral("HOME=") + QString::fromLocal8Bit(user->pw_dir),
                                    QStringLiteral("GIT_TERMINAL_PROMPT=0"), GitRunner::program(),
                                    QStringLiteral("-C"), repo} +
                            listRemote,
                        m_setup.remoteTimeoutMs);
        listed.started = run.started;
        listed.timedOut = run.timedOut;
        listed.exitCode = run.exitCode;
        listed.err = run.err.toUtf8();
        *asWhom = QStringLiteral(" (as the user %1)").arg(m_setup.stationUser);
    }
    return listed;
}
