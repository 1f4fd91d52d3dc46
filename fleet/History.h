#pragma once

#include "fleet/GitRunner.h"
#include "fleet/Manifest.h"
#include "tester/Failure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A fleet's history in a git work tree: one folder per tester, named by its serial number,
// holding the tester's files as a backup names them and a manifest without a date, so that an
// unchanged tester leaves the tree unchanged. A real change is one commit of that folder only,
// dated at the backup, its author the station. That a tester was seen at all is kept on the
// station's own ref, refs/kvl/seen/STATION: a chain of commits whose tree holds one small file
// per tester folder (serial number, model, time, station). Only that station moves its ref,
// so pushing it is always a fast-forward; a fetch brings the other stations' refs into
// refs/kvl/remote-seen/. The branch's files and `git log -- SERIAL/` show only changes.
class History
{
public:
    struct Recorded
    {
        bool changed = false;
        QString summary; // the commit's first line, or why nothing changed
        QString commit;  // the new commit, when changed
        QString folder;  // the tester's folder, absolute
    };

    struct Pushed
    {
        enum class State { NoUpstream, Pushed, Failed };
        State state = State::NoUpstream;
        QString upstream;  // "origin/main"
        Failure failure;   // the last one, when Failed
        QStringList notes; // what was done on the way: rebases, folders set to a later backup
    };

    struct Change
    {
        QString commit;
        QDateTime time; // the backup's
        QString station;
        QString serialNumber;
        QString model;
        QString what; // "\"Wheat 12\" changed, language changed"
    };

    struct Sighting
    {
        QString folder;
        QString serialNumber;
        QString model;
        QDateTime time;
        QString station;
    };

    // The History failure for a tester without a serial number: it has no folder here.
    static Failure noSerialNumber();

    // Opens the git work tree at `path`, or makes a new repository there when the folder is
    // missing or empty. A History failure otherwise.
    static Outcome<History> open(const QString &path);

    const QString &root() const { return m_git.workTree(); }
    // The station: git's user.name and user.email, or "kvlctl <kvlctl@HOST>".
    const QString &station() const { return m_station; }
    // Where a backup can be written before it is recorded: inside the repository's git folder,
    // out of the work tree.
    QString scratchParent() const;

    // Waits up to `timeoutMs` until no other program of ours works in this repository, and
    // keeps it until this History is gone; a History failure, or none. Commits are made one at
    // a time, and git's own lock files are never met half-way.
    Failure lock(int timeoutMs);
    void unlock() { m_lock.reset(); }

    // Takes the backup in `backupFolder` (as backupTester wrote it, its manifest `manifest`) as
    // this tester's state at `time`: commits its folder when it changed and notes the sighting.
    // A History failure when the backup is not in the history, or its sighting is not noted.
    Outcome<Recorded> record(const QString &backupFolder, const Manifest &manifest,
                             const QDateTime &time);

    // Pushes the branch and this station's sightings when the branch has an upstream. A push
    // the remote refuses because it moved on is fetched, rebased and tried again; a failure is
    // passed to `waiting` and tried again after each of `pausesMs`. Never forces, never drops a
    // commit: what is not pushed stays, and the next push carries it.
    Pushed push(const QList<int> &pausesMs,
                const std::function<void(const Failure &failure, int pauseMs)> &waiting = {});

    // The changes of every tester, or of one serial number, newest first.
    QList<Change> changes(const QString &serialNumber = QString()) const;
    // The last sighting of each tester folder, over every station's ref.
    QList<Sighting> sightings() const;

private:
    explicit History(const QString &root);

    QString commitIdentity(QMap<QString, QString> *environment) const;
    // These return a History failure, or none.
    Failure updateSighting(const QString &folder, const Manifest &manifest, const QDateTime &time);
    QString seenRef() const;
    void fetchSightingsFrom(const QString &remote);
    Failure rebaseOnto(const QString &upstreamRef, QStringList *notes);
    Failure resolveConflicts(QStringList *notes);
    Failure keepLaterBackups(const QString &localTip, const QString &upstreamTip,
                             QStringList *notes);

    GitRunner m_git;
    QString m_station;
    QString m_name; // for commits, when git has none configured
    QString m_email;
    QString m_gitDir;            // absolute
    std::shared_ptr<int> m_lock; // the locked file's descriptor
};
