/*
 * Prepares a PC as a station: its folders, an ssh key, the remote's host key, a clone of the
 * history, the station's name in that clone and the settings entry that points to it. setUpStation
 * takes these steps in order, because each builds on the ones before, and stops at the first
 * failure. External programs go through run, which starts them as the station's account with a
 * time limit. A repeated run keeps the key, the clone and the name it finds, so it can be used to
 * finish a setup that stopped halfway.
 */
#include "fleet/StationSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace {

// Bounds: a clone of a shared history over a slow line, and the small steps.
constexpr int kCloneMs = 5 * 60 * 1000;
constexpr int kStepMs = 30 * 1000;

// What came of one external command. A false ok can also be a plain answer, such as a key that git
// config does not find, so the callers decide whether it is an error.
struct Ran
{
    bool ok = false;
    QString out;
    QString why; // when not ok: the program's last words, or why it did not run or end
};

// Runs a program as the account and waits for it to end. Not starting, running past the limit,
// crashing and a nonzero exit status all come back as a false ok with the reason in why; nothing
// is thrown or logged.
Ran run(const StationAccount &account, const QString &program, const QStringList &arguments,
        const QString &home, int timeoutMs, const QString &workingDirectory = QString())
{
    const QStringList command = account.runAs(program, arguments);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // ssh and git look for per-user files through HOME, so it names the station's folder and not
    // the home of whoever runs the setup.
    environment.insert(QStringLiteral("HOME"), home);
    // Never a question on the terminal: a prompt for a password would wait for good.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    // A program that reads its input gets end of file at once and does not wait for someone to
    // type.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(command.constFirst(), command.mid(1));
    Ran ran;
    if (!process.waitForStarted(kStepMs)) {
        ran.why = QStringLiteral("%1 could not be run: is it installed?").arg(program);
        return ran;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished(kStepMs);
        ran.why = QStringLiteral("%1 took too long and was stopped.").arg(program);
        return ran;
    }
    ran.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Both tests are needed, because the exit code means nothing after a crash.
    ran.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // The program's own error text is preferred; one that fails silently is reported by its
    // number, as in "exit status 1".
    if (!ran.ok)
        ran.why = QStringLiteral("%1 %2 failed: %3")
                      .arg(program, arguments.value(0),
                           err.isEmpty() ? QStringLiteral("exit status %1").arg(process.exitCode())
                                         : err);
    return ran;
}

Failure failure(const QString &why)
{
    return Failure::of(Failure::What::Folder, why);
}

// The host an ssh remote names, with its port when not 22; empty for other transports.
struct SshHost
{
    QString host;
    int port = 22;
};

SshHost sshHostOf(const QString &remote)
{
    SshHost ssh;
    if (remote.startsWith(QLatin1String("ssh://"))) {
        const QUrl url(remote);
        ssh.host = url.host();
        ssh.port = url.port(22);
        return ssh;
    }
    // The scp-like form, user@host:path: a colon before any slash.
    static const QRegularExpression scpLike(QStringLiteral("^(?:[^@/]+@)?([^:/]+):"));
    if (!remote.contains(QLatin1String("://"))) {
        const QRegularExpressionMatch match = scpLike.match(remote);
        if (match.hasMatch())
            ssh.host = match.captured(1);
    }
    return ssh;
}

// Sets `key`=`value` in the settings file `path`, keeping every other line; a Folder failure,
// or none. The file is replaced whole, so that a cut never leaves half of it.
Failure setSetting(const QString &path, const QString &key, const QString &value, bool *changed)
{
    QStringList lines;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return failure(QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString()));
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        // A file that ends in a newline splits into one empty string too many. It is dropped
        // because the write below adds the final newline again, and the file would otherwise grow
        // by a blank line at each change.
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
    }
    const QString line = key + QLatin1Char('=') + value;
    bool found = false;
    *changed = false;
    // Every line that starts with the key and an equals sign gets the new value, so duplicates
    // cannot disagree about it. A line such as "#KVL_HISTORY=" does not match and stays as it is;
    // the setting is then appended.
    for (QString &existing : lines) {
        if (!existing.startsWith(key + QLatin1Char('=')))
            continue;
        found = true;
        *changed = *changed || existing != line;
        existing = line;
    }
    if (!found) {
        lines << line;
        *changed = true;
    }
    // When the value is there already, the file is not written at all, so a repeated run needs no
    // right to write it.
    if (!*changed)
        return {};
    if (const QString why = QDir().mkpath(QFileInfo(path).absolutePath())
                                ? QString()
                                : QStringLiteral("cannot make its folder");
        !why.isEmpty())
        return failure(QStringLiteral("Cannot write %1: %2.").arg(path, why));
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) ||
        save.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 ||
        !save.commit())
        return failure(QStringLiteral("Cannot write %1: %2.").arg(path, save.errorString()));
    return {};
}

// A folder of the user's, made when missing, with the given mode.
Failure userFolder(const StationAccount &account, const QString &path,
                   QFileDevice::Permissions mode)
{
    // Remembered before mkpath, since owner and mode are set only on a folder made here; one that
    // was there keeps its own.
    const bool made = !QFileInfo::exists(path);
    if (made && !QDir().mkpath(path))
        return failure(QStringLiteral("Cannot create the folder %1.").arg(path));
    // isDir follows links, so a link to a folder needs the second test to be refused.
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return failure(QStringLiteral("%1 is not a plain folder.").arg(path));
    if (made) {
        if (Failure given = account.giveTo(path); given.failed())
            return given;
        QFile::setPermissions(path, mode);
    }
    return {};
}

// A name for a station that has none: its own, never the host's or an account's, so that two
// stations made from one image still differ.
QString newStationName()
{
    // A random 32-bit number as eight hexadecimal digits, padded with zeros: 255 gives
    // station-000000ff.
    return QStringLiteral("station-%1")
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

StationSetupResult setUpStation(const StationSetupRequest &request)
{
    StationSetupResult result;
    // Returns the result with the failure added, so the caller still gets what was said and found
    // up to then.
    auto fail = [&result](const Failure &why) {
        result.failure = why;
        return result;
    };
    // Looked up before anything is made, so an unknown user leaves the disk untouched.
    const Outcome<StationAccount> found = StationAccount::find(request.user);
    if (!found)
        return fail(found.failure());
    const StationAccount &account = *found;
    // With the root /mnt/image the station's folder is /mnt/image/var/lib/kvl-watch and the
    // settings file /mnt/image/etc/default/kvl-watch. An empty root means the running system.
    const QString root =
        QDir::cleanPath(request.root.isEmpty() ? QStringLiteral("/") : request.root);
    const QString folder = QDir(root).filePath(QStringLiteral("var/lib/kvl-watch"));
    const QString history = folder + QStringLiteral("/history");
    const QString settings = QDir(root).filePath(QStringLiteral("etc/default/kvl-watch"));
    const QString sshFolder = folder + QStringLiteral("/.ssh");
    const QString key = sshFolder + QStringLiteral("/id_ed25519");
    const QString knownHosts = sshFolder + QStringLiteral("/known_hosts");
    result.history = history;
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    // The outer folder must come first. Making .ssh first would create its parent along with it,
    // and userFolder would then find the parent in place and not give it to the account.
    for (const QString &made : {folder, sshFolder}) {
        if (Failure wrong = userFolder(account, made, ownerOnly); wrong.failed())
            return fail(wrong);
    }

    // The ssh key, made once.
    if (!QFileInfo::exists(key)) {
        // Run as the account, so that the key files belong to the user who will later connect with
        // them.
        const Ran made =
            run(account, QStringLiteral("ssh-keygen"),
                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                 QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                 request.user + QStringLiteral("@kvl-station"), QStringLiteral("-f"), key},
                folder, kStepMs);
        if (!made.ok)
            return fail(failure(made.why));
        result.said
            << QStringLiteral("Made the ssh key %1 for the user %2.").arg(key, request.user);
    }
    // Read on each run, whether the key is new or old, and before the remote is contacted: a
    // result that fails at the clone still carries the public key.
    QFile publicKey(key + QStringLiteral(".pub"));
    if (!publicKey.open(QIODevice::ReadOnly))
        return fail(failure(QStringLiteral("Cannot read %1: %2.")
                                .arg(publicKey.fileName(), publicKey.errorString())));
    result.publicKey = QString::fromUtf8(publicKey.readAll()).trimmed();

    // The remote's host key, taken on first contact and said, so that the admin can compare it.
    const QString sshCommand =
        QStringLiteral("ssh -i %1 -o IdentitiesOnly=yes -o UserKnownHostsFile=%2 "
                       "-o StrictHostKeyChecking=yes -o BatchMode=yes -o ConnectTimeout=30 "
                       "-o ServerAliveInterval=15 -o ServerAliveCountMax=2")
            .arg(key, knownHosts);
    // The ssh command above checks host keys strictly and cannot ask, so a host missing from
    // known_hosts would make the clone fail. Its key has to be recorded first.
    if (const SshHost ssh = sshHostOf(request.remote); !ssh.host.isEmpty()) {
        // known_hosts writes a host with another port as [example]:2222, and the lookup finds the
        // entry only under that spelling.
        const QString named =
            ssh.port == 22 ? ssh.host : QStringLiteral("[%1]:%2").arg(ssh.host).arg(ssh.port);
        const Ran known =
            run(account, QStringLiteral("ssh-keygen"),
                {QStringLiteral("-F"), named, QStringLiteral("-f"), knownHosts}, folder, kStepMs);
        // A failed lookup is no error here: ssh-keygen -F also fails when the host is not listed
        // or the file does not exist yet. A host that is listed is not scanned again, so a later
        // change of its key is not accepted silently.
        if (!known.ok || known.out.isEmpty()) {
            // The scan's own limit of 20 seconds is shorter than the 30 of kStepMs, so a silent
            // host normally ends the scan before run has to stop it.
            const Ran scanned = run(account, QStringLiteral("ssh-keyscan"),
                                    {QStringLiteral("-T"), QStringLiteral("20"),
                                     QStringLiteral("-p"), QString::number(ssh.port), ssh.host},
                                    folder, kStepMs);
            // ssh-keyscan can end normally without printing a key, so the output is tested as well
            // as the status.
            if (!scanned.ok || scanned.out.isEmpty())
                return fail(failure(
                    QStringLiteral("The remote's host %1 gave no host key: %2")
                        .arg(ssh.host, scanned.ok ? QStringLiteral("no answer.") : scanned.why)));
            QFile file(knownHosts);
            // Appending keeps the hosts recorded earlier. The newline goes back on because run
            // trims the output, and the next entry would otherwise join the last line.
            if (!file.open(QIODevice::Append) || file.write((scanned.out + '\n').toUtf8()) < 0)
                return fail(failure(
                    QStringLiteral("Cannot write %1: %2.").arg(knownHosts, file.errorString())));
            file.close();
            // This process writes the file itself, not through run, so it has to be handed to the
            // account afterwards.
            account.giveTo(knownHosts);
            // Lists the fingerprints of the whole file, which can include hosts recorded earlier.
            // If that fails, the setup goes on without them.
            const Ran fingerprint =
                run(account, QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-l"), QStringLiteral("-f"), knownHosts}, folder, kStepMs);
            result.said << QStringLiteral("Recorded the host key of %1 on first contact, in %2; "
                                          "compare it with what the remote's admin sees:")
                               .arg(ssh.host, knownHosts);
            if (fingerprint.ok)
                result.said << fingerprint.out.split(QLatin1Char('\n'));
        }
    }

    // The clone, as the user: the station's records are its own.
    const bool cloned = QFileInfo::exists(history + QStringLiteral("/.git"));
    if (cloned) {
        // An existing clone is used only if its origin is the requested remote, letter for letter;
        // another spelling of the same address is refused too. Nothing is moved or overwritten.
        const Ran origin = run(account, QStringLiteral("git"),
                               {QStringLiteral("-C"), history, QStringLiteral("remote"),
                                QStringLiteral("get-url"), QStringLiteral("origin")},
                               folder, kStepMs);
        if (!origin.ok || origin.out != request.remote)
            return fail(failure(
                QStringLiteral("%1 is a clone of %2, not of %3; move it away to start anew.")
                    .arg(history, origin.ok ? origin.out : QStringLiteral("no remote"),
                         request.remote)));
        result.said << QStringLiteral("%1 already is a clone of %2.").arg(history, request.remote);
    } else {
        // git clone accepts an existing folder only when it is empty, so one with files is refused
        // here with advice on what to do.
        if (QFileInfo::exists(history) && !QDir(history).isEmpty())
            return fail(failure(QStringLiteral("%1 holds files and is no clone; move it away to "
                                               "start anew.")
                                    .arg(history)));
        QProcessEnvironment environment;
        // The ssh command is passed with -c because there is no clone yet whose configuration
        // could hold it. That covers this one command; the settings written below cover later
        // ones.
        const Ran clone =
            run(account, QStringLiteral("git"),
                {QStringLiteral("-c"), QStringLiteral("core.sshCommand=") + sshCommand,
                 QStringLiteral("clone"), QStringLiteral("-q"), request.remote, history},
                folder, kCloneMs, folder);
        if (!clone.ok)
            return fail(failure(clone.why));
        result.said << QStringLiteral("Cloned %1 into %2 as the user %3.")
                           .arg(request.remote, history, request.user);
    }

    // The station's name, its git identity and its ssh settings, in the clone.
    auto config = [&](const QStringList &arguments) {
        return run(account, QStringLiteral("git"),
                   QStringList{QStringLiteral("-C"), history, QStringLiteral("config")} + arguments,
                   folder, kStepMs);
    };
    // git config --get fails when the key is not set, as in a fresh clone, and that is read as
    // having no name yet.
    const Ran given = config({QStringLiteral("--get"), QStringLiteral("kvl.station")});
    const QString before = given.ok ? given.out : QString();
    // The requested name comes first, then the one the clone has, then a new random one. A
    // repeated run without a name therefore keeps the station's identity.
    QString name = request.name;
    if (name.isEmpty())
        name = before.isEmpty() ? newStationName() : before;
    // A name the remote already keeps records under is another station's: two stations of one
    // name would be refused at their pushes, one of them for good. This station's own name,
    // given again, is no clash.
    if (name != before) {
        // Asks the clone's own copy of the remote's branches, without contacting the remote.
        // Success is the bad case here: rev-parse found a branch for that name. A fresh clone has
        // no name of its own, so there even a random name is checked.
        const Ran taken =
            run(account, QStringLiteral("git"),
                {QStringLiteral("-C"), history, QStringLiteral("rev-parse"), QStringLiteral("-q"),
                 QStringLiteral("--verify"), QStringLiteral("refs/remotes/origin/kvl/") + name},
                folder, kStepMs);
        if (taken.ok)
            return fail(failure(QStringLiteral("The remote %1 already holds the records of a "
                                               "station named %2; choose another with --name.")
                                    .arg(request.remote, name)));
    }
    // kvl.station is written first. If a later entry fails, the next run reads the name back and
    // goes on with it instead of drawing another.
    const QList<QStringList> settingsOfClone{
        {QStringLiteral("kvl.station"), name},
        {QStringLiteral("user.name"), QStringLiteral("KVL station %1").arg(name)},
        {QStringLiteral("user.email"), QStringLiteral("kvl@%1").arg(name)},
        {QStringLiteral("core.sshCommand"), sshCommand},
    };
    for (const QStringList &setting : settingsOfClone) {
        if (const Ran set = config(setting); !set.ok)
            return fail(failure(set.why));
    }
    result.said << QStringLiteral("The station is named %1; its git identity is "
                                  "\"KVL station %1 <kvl@%1>\".")
                       .arg(name);

    bool changed = false;
    // Done last, so the settings name the history only once the clone is there and configured.
    if (Failure wrong = setSetting(settings, QStringLiteral("KVL_HISTORY"), history, &changed);
        wrong.failed())
        return fail(wrong);
    result.said << (changed ? QStringLiteral("Set KVL_HISTORY=%1 in %2.")
                            : QStringLiteral("KVL_HISTORY=%1 is set in %2 already."))
                       .arg(history, settings);
    return result;
}
