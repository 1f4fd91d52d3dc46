#include "fleet/StationDoctor.h"

#include "fleet/GitRunner.h"
#include "fleet/History.h"
#include "fleet/StationDoctorParts.h"
#include "fleet/StationFolders.h"
#include "tester/DeviceAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <algorithm>

namespace {

using Status = DoctorCheck::Status;

using DoctorParts::failed;
using DoctorParts::ok;

// A password or token in a remote's URL: "https://user:secret@host/" or
// "https://token@host/". An ssh URL's user ("ssh://git@host/", "git@host:path") is a user
// name, not a secret.
bool urlHoldsSecret(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.password().isEmpty())
        return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.userName().isEmpty();
}

} // namespace

QString DoctorCheck::statusWord(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::Warning:
        return QStringLiteral("warning");
    case Status::Failed:
        break;
    }
    return QStringLiteral("failed");
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ProgramRun result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("SYSTEMD_PAGER"), QString());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

StationDoctorSetup::StationDoctorSetup()
    : ruleFolders(udevRuleFolders()), settingsFile(DoctorParts::defaultSettingsFile()),
      systemdRuns(QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
{
}

QMap<QString, QString> readStationSettings(const QString &text)
{
    QMap<QString, QString> settings;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 &&
            (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        settings.insert(name, value);
    }
    return settings;
}

StationDoctor::StationDoctor(StationDoctorSetup setup) : m_setup(std::move(setup)) {}

bool StationDoctor::allOk(const QList<DoctorCheck> &checks)
{
    return std::all_of(checks.cbegin(), checks.cend(),
                       [](const DoctorCheck &check) { return check.status == Status::Ok; });
}

DoctorCheck StationDoctor::udevRule() const
{
    const QString id = QStringLiteral("udev-rule");
    if (!m_setup.busFolder.isEmpty())
        return ok(id, QStringLiteral("not needed: the simulator bus %1 is used instead of USB")
                          .arg(m_setup.busFolder));
    for (const QString &folder : m_setup.ruleFolders) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(kUdevRuleName));
        if (QFileInfo(path).isFile())
            return ok(id, QStringLiteral("installed: %1").arg(path));
    }
    return failed(id,
                  QStringLiteral("%1 is not in %2")
                      .arg(QString::fromLatin1(kUdevRuleName),
                           m_setup.ruleFolders.join(QStringLiteral(", "))),
                  QStringLiteral("sudo apt install kvlctl (or copy packaging/%1 to "
                                 "/etc/udev/rules.d/), then unplug the tester and plug it in again")
                      .arg(QString::fromLatin1(kUdevRuleName)));
}

DoctorCheck StationDoctor::lock() const
{
    const QString id = QStringLiteral("lock");
    if (m_setup.busFolder.isEmpty())
        return ok(id, QStringLiteral("each tester is locked on its own node: nothing to set up"));
    const QFileInfo bus(m_setup.busFolder);
    if (!bus.isDir())
        return failed(
            id, QStringLiteral("the simulator bus %1 is not a folder").arg(m_setup.busFolder),
            QStringLiteral("start kvl-tester-sim %1, or unset KVL_HID_BUS").arg(m_setup.busFolder));
    if (!bus.isWritable())
        return failed(id,
                      QStringLiteral("the locks go into the simulator bus %1, which this user may "
                                     "not write")
                          .arg(m_setup.busFolder),
                      QStringLiteral("use a bus folder of this user's own"));
    return ok(
        id,
        QStringLiteral("the locks go into the simulator bus %1, writable").arg(m_setup.busFolder));
}

QList<DoctorCheck> StationDoctor::station() const
{
    const QString id = QStringLiteral("settings");
    QFile file(m_setup.settingsFile);
    if (!file.exists())
        return {DoctorParts::settingsMissing(id, m_setup.settingsFile)};
    if (!file.open(QIODevice::ReadOnly))
        return {failed(
            id,
            QStringLiteral("%1 cannot be read: %2").arg(m_setup.settingsFile, file.errorString()),
            QStringLiteral("run kvlctl doctor with sudo"))};
    const QMap<QString, QString> settings = readStationSettings(QString::fromUtf8(file.readAll()));
    const QString backupTo = settings.value(QStringLiteral("KVL_BACKUP_TO"));
    const QString repo = settings.value(QStringLiteral("KVL_HISTORY"));
    const QString reference = settings.value(QStringLiteral("KVL_SYNC"));
    QList<DoctorCheck> checks;
    if (backupTo.isEmpty() && repo.isEmpty() && reference.isEmpty())
        checks << failed(id,
                         QStringLiteral("%1 sets none of KVL_BACKUP_TO, KVL_HISTORY, KVL_SYNC")
                             .arg(m_setup.settingsFile),
                         DoctorParts::editSettings(m_setup.settingsFile));
    else if (const Failure apart = StationFolders{backupTo, repo, reference}.check(false);
             apart.failed())
        // The rule watch applies at its start, in its words.
        checks << failed(id, apart.describe(),
                         DoctorParts::editSettings(m_setup.settingsFile) +
                             QStringLiteral(": put them side by side, as %1 and %2")
                                 .arg(DoctorParts::stationFolder(QStringLiteral("backups")),
                                      DoctorParts::stationFolder(QStringLiteral("history"))));
    else
        checks << ok(id, QStringLiteral("%1: backups %2, history %3, reference %4")
                             .arg(m_setup.settingsFile,
                                  backupTo.isEmpty() ? QStringLiteral("none") : backupTo,
                                  repo.isEmpty() ? QStringLiteral("none") : repo,
                                  reference.isEmpty() ? QStringLiteral("none") : reference));
    if (!backupTo.isEmpty())
        checks << folder(QStringLiteral("backup-folder"), backupTo, true);
    if (!repo.isEmpty())
        checks += history(repo);
    if (!reference.isEmpty()) {
        DoctorCheck check = folder(QStringLiteral("reference"), reference, false);
        // The rule watch applies at its start and before each sync, the group's setting with it.
        const bool groupMayWrite =
            settings.value(QStringLiteral("KVL_SYNC_GROUP_WRITABLE")) == QLatin1String("yes");
        if (check.status == Status::Ok) {
            if (const Failure unsafe = referenceProblem(reference, groupMayWrite); unsafe.failed())
                check = failed(check.id,
                               QStringLiteral("%1: others than its owner may change what every "
                                              "tester gets. %2")
                                   .arg(reference, unsafe.describe()),
                               QStringLiteral("sudo chmod -R go-w %1").arg(reference));
        }
        checks << check;
    }
    return checks;
}

QList<DoctorCheck> StationDoctor::history(const QString &repo) const
{
    QList<DoctorCheck> checks{folder(QStringLiteral("history"), repo, true)};
    if (checks.constFirst().status != Status::Ok)
        return checks;
    if (!QFileInfo(QDir(repo).filePath(QStringLiteral(".git"))).exists()) {
        checks << failed(
            QStringLiteral("identity"), QStringLiteral("%1 is no git work tree").arg(repo),
            DoctorParts::asStationUser(m_setup.stationUser,
                                       QStringLiteral("git clone URL %1, into an empty folder")
                                           .arg(DoctorParts::commandPath(repo))));
        return checks;
    }
    // As root, git refuses a work tree of another user unless told it is safe.
    const QStringList safe{QStringLiteral("-c"), QStringLiteral("safe.directory=") + repo};
    const GitRunner git(repo, m_setup.remoteTimeoutMs);
    const QString name =
        git.text(safe + QStringList{QStringLiteral("config"), QStringLiteral("user.name")});
    const QString email =
        git.text(safe + QStringList{QStringLiteral("config"), QStringLiteral("user.email")});
    // The records name the station by kvl.station, never by git's identity: one that is
    // missing is said, but is no fault.
    if (name.isEmpty() || email.isEmpty())
        checks << ok(
            QStringLiteral("identity"),
            QStringLiteral("the history has no git %1 of its own; its records name the "
                           "station by kvl.station, so none is needed")
                .arg(name.isEmpty() ? QStringLiteral("user.name") : QStringLiteral("user.email")));
    else
        checks << ok(QStringLiteral("identity"),
                     QStringLiteral("the station %1 <%2>").arg(name, email));

    checks << stationName(git, safe, repo);

    // The remote a history pushes to: kvl.remote, else origin, else the only one there is.
    const QString id = QStringLiteral("remote");
    QString remote =
        git.text(safe + QStringList{QStringLiteral("config"), QStringLiteral("kvl.remote")});
    if (remote.isEmpty()) {
        const QStringList remotes = git.text(safe + QStringList{QStringLiteral("remote")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        remote = remotes.contains(QStringLiteral("origin")) ? QStringLiteral("origin")
                 : remotes.size() == 1                      ? remotes.constFirst()
                                                            : QString();
    }
    if (remote.isEmpty()) {
        checks << ok(id, QStringLiteral("none: the history has no remote, so it stays on this "
                                        "station"));
        return checks;
    }
    const QString url =
        git.text(safe + QStringList{QStringLiteral("remote"), QStringLiteral("get-url"), remote});
    if (urlHoldsSecret(url))
        checks << failed(
            QStringLiteral("remote-secret"),
            QStringLiteral("the URL of the remote %1 holds a password or token, which "
                           "stays in .git/config")
                .arg(remote),
            QStringLiteral("use an ssh deploy key of the user %1 (git remote set-url %2 "
                           "git@HOST:PATH) or a credential helper (git config "
                           "credential.helper)")
                .arg(m_setup.stationUser, remote),
            Status::Warning);
    // The URL is not shown: it may hold the secret. Run by root, git goes to the remote as the
    // station's user, with its ssh key, known hosts and credential helper, as the service does.
    const QStringList listRemote =
        safe + QStringList{QStringLiteral("ls-remote"), QStringLiteral("--heads"), remote};
    QString asWhom;
    GitResult listed = listRemoteAsStationUser(repo, listRemote, &asWhom);
    if (!listed.started) // no setpriv, or not root: as this user
        listed = git.run(listRemote);
    if (listed.ok())
        checks << ok(id, QStringLiteral("%1 answers%2").arg(remote, asWhom));
    else
        checks << failed(
            id,
            (listed.timedOut ? QStringLiteral("%1 gave no answer within %2 s")
                                   .arg(remote)
                                   .arg(m_setup.remoteTimeoutMs / 1000)
                             : QStringLiteral("%1: %2").arg(
                                   remote, listed.describe({QStringLiteral("ls-remote")}))) +
                asWhom,
            QStringLiteral("check the network, the remote's URL and the ssh key or credentials "
                           "of %1")
                .arg(asWhom.isEmpty() ? QStringLiteral("this user") : m_setup.stationUser));
    return checks;
}

// The station's name, as its ref and records carry it, and what its last push said of it.
DoctorCheck StationDoctor::stationName(const GitRunner &git, const QStringList &safe,
                                       const QString &repo) const
{
    const QString id = QStringLiteral("station-name");
    const QString name =
        git.text(safe + QStringList{QStringLiteral("config"), QStringLiteral("kvl.station")});
    const QString setName = DoctorParts::asStationUser(
        m_setup.stationUser,
        QStringLiteral("git -C %1 config kvl.station NAME").arg(DoctorParts::commandPath(repo)));
    if (!name.isEmpty() && !History::isStationName(name))
        return failed(id,
                      QStringLiteral("the station's name \"%1\" (kvl.station) is not one a "
                                     "history takes: up to 64 letters, digits, \".\", \"_\" "
                                     "and \"-\"")
                          .arg(historyPrintable(name).left(80)),
                      setName);
    // Two stations of one name cannot be told apart from here; the remote refuses the second
    // one's push, and the station keeps why.
    QFile kept(QDir(repo).filePath(QStringLiteral(".git/") + History::pushFailureFile()));
    const QByteArray failure = kept.open(QIODevice::ReadOnly) ? kept.read(16 * 1024) : QByteArray();
    const QByteArray head = failure.left(failure.indexOf('\n'));
    if (!name.isEmpty() && head.endsWith(" name-taken"))
        return failed(id,
                      QStringLiteral("the station %1's last push (%2) was refused: the remote "
                                     "holds records under this name that this station did not "
                                     "make, so two stations use one name")
                          .arg(name, QString::fromLatin1(head.left(head.indexOf(' ')))),
                      setName + QStringLiteral(", a name no other station has; then sudo "
                                               "systemctl restart kvl-watch"));
    if (name.isEmpty())
        return ok(id, QStringLiteral("none yet: the first record makes one at random "
                                     "(station-XXXXXXXX) and keeps it as kvl.station"));
    return ok(id, QStringLiteral("%1, its records on refs/heads/kvl/%1 (a second station of "
                                 "this name shows here once the remote refuses a push)")
                      .arg(name));
}

DoctorCheck StationDoctor::service() const
{
    const QString id = QStringLiteral("service");
    const QString &unit = m_setup.unit;
    const ProgramRun enabled =
        m_setup.systemdRuns
            ? m_setup.run(QStringLiteral("systemctl"), {QStringLiteral("is-enabled"), unit}, 5000)
            : ProgramRun{};
    if (!enabled.started)
        return failed(
            id, QStringLiteral("systemctl could not be run: this system is not run by systemd"),
            QStringLiteral("run kvlctl watch from this system's own service manager"));
    if (enabled.timedOut)
        return failed(id, QStringLiteral("systemctl gave no answer within 5 s"),
                      QStringLiteral("try again"));
    const ProgramRun active =
        m_setup.run(QStringLiteral("systemctl"), {QStringLiteral("is-active"), unit}, 5000);
    // The last failure: the result systemd kept, and the service's last words in the journal.
    QString lastFailure;
    const ProgramRun shown =
        m_setup.run(QStringLiteral("systemctl"),
                    {QStringLiteral("show"), QStringLiteral("--property=Result"),
                     QStringLiteral("--property=ExecMainStatus"), QStringLiteral("--value"), unit},
                    5000);
    const QStringList values = shown.out.split(QLatin1Char('\n'));
    if (shown.exitCode == 0 && !values.isEmpty() && !values.constFirst().isEmpty() &&
        values.constFirst() != QLatin1String("success")) {
        lastFailure = QStringLiteral("last failure: %1, exit status %2")
                          .arg(values.constFirst(), values.value(1));
        const ProgramRun journal =
            m_setup.run(QStringLiteral("journalctl"),
                        {QStringLiteral("--unit=") + unit, QStringLiteral("--lines=1"),
                         QStringLiteral("--output=cat"), QStringLiteral("--no-pager"),
                         QStringLiteral("SYSLOG_IDENTIFIER=kvl-watch")},
                        5000);
        if (journal.exitCode == 0 && !journal.out.isEmpty())
            lastFailure += QStringLiteral(": ") + journal.out.section(QLatin1Char('\n'), -1);
    }
    const QString state = QStringLiteral("%1, %2").arg(
        enabled.out.isEmpty() ? QStringLiteral("unknown") : enabled.out,
        active.out.isEmpty() ? QStringLiteral("unknown") : active.out);
    const QString detail =
        lastFailure.isEmpty() ? state : state + QStringLiteral("; ") + lastFailure;
    if (enabled.exitCode != 0)
        return failed(id, QStringLiteral("%1 is not enabled (%2)").arg(unit, detail),
                      QStringLiteral("sudo systemctl enable --now %1").arg(unit));
    if (active.exitCode != 0)
        return failed(
            id, QStringLiteral("%1 is not running (%2)").arg(unit, detail),
            QStringLiteral("journalctl -u %1, mend the cause, then sudo systemctl restart %1")
                .arg(unit));
    return ok(id, QStringLiteral("%1 %2").arg(unit, detail));
}
