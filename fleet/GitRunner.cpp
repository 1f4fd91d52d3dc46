/*
 * Runs git as a child process under one deadline and hands back what it wrote, with words for a
 * failure. run() does the work: it finds the program, sets its environment, feeds the input and
 * waits, while a GitRunnerTree stands ready to end git and its helpers. text() and
 * runOverNetwork() are built on it. A result keeps `started` false until git is running, so the
 * describing functions look at that first, then at the timeout, then at the exit status.
 */
#include "fleet/GitRunner.h"

#include "fleet/GitRunnerTree.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

// For {"-c", "http.lowSpeedLimit=1000", "push", "-q"} the loop steps over the first two words and
// gives "git push".
QString commandWord(const QStringList &arguments)
{
    // Options given with -c come first; the command is the first word after them.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-c")) {
            ++i;
            continue;
        }
        return QStringLiteral("git ") + arguments.at(i);
    }
    return QStringLiteral("git");
}

} // namespace

QString GitResult::describe(const QStringList &arguments) const
{
    const QString command = commandWord(arguments);
    if (!started)
        return QStringLiteral("The git program could not be run: is git installed?");
    if (timedOut)
        return QStringLiteral("%1 took too long and was stopped.").arg(command);
    // Blank lines are dropped so that the last line has words in it; when git wrote nothing, the
    // exit status stands in.
    QStringList lines = QString::fromUtf8(err).trimmed().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    const QString last = lines.isEmpty() ? QStringLiteral("exit status %1").arg(exitCode)
                                         : lines.constLast().trimmed();
    return QStringLiteral("%1 failed: %2").arg(command, last);
}

QString GitResult::describeAll(const QStringList &arguments) const
{
    const QString command = commandWord(arguments);
    const QString said = QString::fromUtf8(err).trimmed();
    if (!started || (said.isEmpty() && !timedOut))
        return describe(arguments);
    if (timedOut)
        return said.isEmpty() ? QStringLiteral("%1 took too long and was stopped.").arg(command)
                              : QStringLiteral("%1 took too long and was stopped; it said:\n%2")
                                    .arg(command, said);
    // git's own words go in last: a "%1" inside them would be filled by any arg() that came after.
    return QStringLiteral("%1 failed (exit status %2):\n%3").arg(command).arg(exitCode).arg(said);
}

GitRunner::GitRunner(QString workTree, int timeoutMs)
    : m_workTree(std::move(workTree)), m_timeoutMs(timeoutMs)
{
}

QString GitRunner::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("git"));
}

GitResult GitRunner::run(const QStringList &arguments, const QMap<QString, QString> &environment,
                         const QByteArray &input, int timeoutMs) const
{
    GitResult result;
    const QString git = program();
    // The result goes back with `started` false, which describe() words as git not being
    // installed.
    if (git.isEmpty())
        return result;
    // One deadline covers start and finish: time spent starting is taken off the wait for the end.
    QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : m_timeoutMs);
    QProcess process;
    // Made before start(), because on Unix the constructor sets what the child does before it
    // becomes git.
    GitRunnerTree tree(process);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // A path is a path: a folder name with "*" or "[" never matches other folders.
    env.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    // Messages in one language, so that what is reported reads the same everywhere.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // The caller's variables go in last and so win over both the inherited ones and those set
    // above.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_workTree);
    // With nothing to send, git reads end of file at once instead of waiting on a pipe that nobody
    // writes to.
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(git, QStringList{QStringLiteral("-C"), m_workTree} + arguments);
    // A deadline that has passed gives 0; the lower bound of 1 ms keeps the wait short but real,
    // and keeps out -1, which QProcess takes as no limit.
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
        tree.end();
        process.waitForFinished(5000);
        return result;
    }
    tree.started();
    result.started = true;
    if (!input.isEmpty()) {
        process.write(input);
        // Commands such as cat-file --batch read until their input ends; with the channel left
        // open they would run into the deadline.
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        result.timedOut = true;
        tree.end();
        // Reaping a stopped git has a bound of its own, so a run can last up to 5 s past its
        // deadline.
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    // Read after a stop too: describeAll() quotes what git said before it was ended.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString GitRunner::text(const QStringList &arguments) const
{
    const GitResult result = run(arguments);
    if (!result.ok())
        return QString();
    QString out = QString::fromUtf8(result.out);
    // One newline is cut and no more. A run that succeeds without output gives an empty string as
    // well, so a caller cannot tell it from a failure.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

GitResult GitRunner::runOverNetwork(const QStringList &arguments, int timeoutMs) const
{
    // With 120000 ms, seconds is 120: http gives up after 60 slow seconds, ssh after 40 s without
    // a connection, or after 6 unanswered probes 10 s apart. The lower bounds of 1 keep a short
    // timeout from giving 0.
    const int seconds = qMax(1, timeoutMs / 1000);
    // http: a transfer slower than 1 KB/s for half the time is given up.
    const QStringList limits{QStringLiteral("-c"), QStringLiteral("http.lowSpeedLimit=1000"),
                             QStringLiteral("-c"),
                             QStringLiteral("http.lowSpeedTime=%1").arg(qMax(1, seconds / 2))};
    QMap<QString, QString> environment;
    // ssh: a connection that is not made, or a server that stops answering, is given up. The
    // user's own ssh command is left as it is.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // GIT_SSH_COMMAND overrides core.sshCommand, so the setting is asked for too before the
    // variable is set.
    if (!system.contains(QStringLiteral("GIT_SSH_COMMAND")) &&
        !system.contains(QStringLiteral("GIT_SSH")) &&
        text({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("core.sshCommand")})
            .isEmpty())
        environment.insert(QStringLiteral("GIT_SSH_COMMAND"),
                           QStringLiteral("ssh -o BatchMode=yes -o ConnectTimeout=%1 "
                                          "-o ServerAliveInterval=10 -o ServerAliveCountMax=%2")
                               .arg(qMax(1, seconds / 3))
                               .arg(qMax(1, seconds / 20)));
    // The limits stand before the caller's words because git takes -c options ahead of its
    // command.
    return run(limits + arguments, environment, {}, timeoutMs);
}
