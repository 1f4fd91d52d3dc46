#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One finished run of the git program.
struct GitResult
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 when it did not start, crashed or was stopped
    QByteArray out;
    QByteArray err;

    bool ok() const { return started && !timedOut && exitCode == 0; }
    // "git ARGS failed: its last error line" for a short message.
    QString describe(const QStringList &arguments) const;
    // "git ARGS failed:" and every line git wrote, for a failure that must be understood.
    QString describeAll(const QStringList &arguments) const;
};

// Runs the git program in one repository, the user's own git with its remotes, ssh, credential
// helpers and hooks. No shell: arguments go to git as given. Every run has a deadline, and git
// is ended at it together with every process it started. git never prompts on the terminal: a
// remote that needs a password it cannot get fails instead of waiting.
class GitRunner
{
public:
    explicit GitRunner(QString workTree, int timeoutMs = 120000);

    const QString &workTree() const { return m_workTree; }
    int timeoutMs() const { return m_timeoutMs; }

    // `timeoutMs` below 1: the runner's own.
    GitResult run(const QStringList &arguments, const QMap<QString, QString> &environment = {},
                  const QByteArray &input = {}, int timeoutMs = 0) const;
    // The output of a run that must succeed, its closing newline cut; empty when it failed.
    QString text(const QStringList &arguments) const;

    // A push or fetch that must end within `timeoutMs`: git's own limits for a connection that
    // stalls (http, ssh), inside the deadline that ends it whatever the transport.
    GitResult runOverNetwork(const QStringList &arguments, int timeoutMs) const;

    // The git program found on PATH, or empty.
    static QString program();

private:
    QString m_workTree;
    int m_timeoutMs;
};
