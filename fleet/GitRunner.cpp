#include "fleet/GitRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

QString GitResult::describe(const QStringList &arguments) const
{
    const QString command = QStringLiteral("git ") + arguments.value(0);
    if (!started)
        return QStringLiteral("The git program could not be run: is git installed?");
    if (timedOut)
        return QStringLiteral("%1 took too long and was stopped.").arg(command);
    QStringList lines = QString::fromUtf8(err).trimmed().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    const QString last = lines.isEmpty() ? QStringLiteral("exit status %1").arg(exitCode)
                                         : lines.constLast().trimmed();
    return QStringLiteral("%1 failed: %2").arg(command, last);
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
                         const QByteArray &input) const
{
    GitResult result;
    const QString git = program();
    if (git.isEmpty())
        return result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    // A path is a path: a folder name with "*" or "[" never matches other folders.
    env.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    // Messages in one language, so that what is reported reads the same everywhere.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_workTree);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(git, QStringList{QStringLiteral("-C"), m_workTree} + arguments);
    if (!process.waitForStarted(m_timeoutMs))
        return result;
    result.started = true;
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(m_timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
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
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}
