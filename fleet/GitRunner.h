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
    // "git ARGS failed: its last error line" for a message.
    QString describe(const QStringList &arguments) const;
};

// Runs the git program in one work tree, the user's own git with its remotes, ssh, credential
// helpers and hooks. No shell: arguments go to git as given. Every run is bounded by the
// timeout and is stopped when it passes it. git never prompts on the terminal: a remote that
// needs a password it cannot get fails instead of waiting.
class GitRunner
{
public:
    explicit GitRunner(QString workTree, int timeoutMs = 120000);

    const QString &workTree() const { return m_workTree; }
    int timeoutMs() const { return m_timeoutMs; }

    GitResult run(const QStringList &arguments, const QMap<QString, QString> &environment = {},
                  const QByteArray &input = {}) const;
    // The output of a run that must succeed, its closing newline cut; empty when it failed.
    QString text(const QStringList &arguments) const;

    // The git program found on PATH, or empty.
    static QString program();

private:
    QString m_workTree;
    int m_timeoutMs;
};
