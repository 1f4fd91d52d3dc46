#pragma once

#include "fleet/GitRunner.h"
#include "fleet/HistoryRecord.h"
#include "fleet/Manifest.h"
#include "tester/Failure.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A fleet's history in a git repository, used as a store of records and never as a work tree.
//
// Each station writes one ref of its own, refs/heads/kvl/STATION: a chain of commits, one for
// each backup that changed a tester, whose tree holds one folder per tester the station has
// backed up (named by its serial number, as serialFolderName gives it) with the tester's files
// and a manifest without a date. A commit is built with git's plumbing from the backup's files
// and the ref is moved only when its value is still the one the commit was built on, so a kill
// leaves the ref as it was or as it is after; nothing ever checks out, merges or rebases. That a
// tester was seen at all, changed or not, goes on refs/kvl/sightings/STATION, one small file per
// tester. A push sends only these two refs, always a fast-forward; a fetch brings every
// station's into refs/remotes/REMOTE/kvl/ and refs/kvl/remote-sightings/REMOTE/. The fleet view
// is merged when read: for each tester the latest record over every station, by the backup's
// time, the station's name settling a tie.
//
// The station's name is a setting of the repository (git config kvl.station), made once for
// each history folder at random, so that two stations set up alike still differ.
class FileLock;

class History
{
public:
    struct Recorded
    {
        bool changed = false;
        QString summary;                      // the commit's first line, or why nothing changed
        QString commit;                       // the new commit, when changed
        QString folder;                       // the tester's folder in the station's tree
        QStringList notes;                    // what was mended on the way
        QList<HistoryDifference> differences; // when changed: what, one by one
    };

    struct Pushed
    {
        enum class State { NoUpstream, Pushed, Failed };
        State state = State::NoUpstream;
        QString upstream;  // the remote
        Failure failure;   // when Failed: with everything git said
        QStringList notes; // what was done on the way, or what a fetch could not do
    };

    struct Change
    {
        QString commit;
        QDateTime time; // the backup's
        QString station;
        QString serialNumber;
        QString model;
        QString what;                         // "\"Wheat 12\" changed, language changed"
        QList<HistoryDifference> differences; // the same, one by one
        QString folder;
    };

    struct Sighting
    {
        QString folder;
        QString serialNumber;
        QString model;
        QDateTime time;
        QString station;
        // The days of the last month the tester was seen, over every station, oldest first.
        QList<QDate> days;
    };

    // A tester's latest record, its files read and checked.
    struct Latest
    {
        Change change;
        Manifest manifest;
        QList<QByteArray> contents; // in the manifest's order
    };

    // The History failure for a tester without a serial number: it has no folder here.
    static Failure noSerialNumber();

    // Opens the history at `path`, or makes a new repository there when the folder is missing
    // or empty. A History failure otherwise, also for a history of an older layout.
    static Outcome<History> open(const QString &path);

    const QString &root() const { return m_git.workTree(); }
    // The station's name, as its ref and its records carry it; empty until the first record
    // of a history that has none yet makes one.
    const QString &station() const { return m_station; }
    // The remote pushed to and fetched from; empty for none.
    const QString &remote() const { return m_remote; }
    // Where a backup can be written before it is recorded: inside the repository's git folder.
    QString scratchParent() const;

    // The file in the repository's git folder that says why the last push failed, as
    // "TIME WORD\nMESSAGE" (WORD "name-taken" when the remote holds records under this
    // station's name that it did not make, else "failed"); gone once a push goes through.
    static QString pushFailureFile() { return QStringLiteral("kvl-push-failure"); }
    // Whether a station's name is one a history takes.
    static bool isStationName(const QString &name);

    // Waits up to `timeoutMs` until no other program of ours records in this repository, and
    // keeps it until this History is gone; a History failure, or none.
    Failure lock(int timeoutMs);
    void unlock() { m_lock.reset(); }

    // Takes the backup in `backupFolder` (as backupTester wrote it, its manifest `manifest`) as
    // this tester's state at `time`: a new record on this station's ref when it changed, and the
    // sighting. Local only: nothing goes over the network. A History failure when it is not
    // recorded, and then the history is as it was.
    Outcome<Recorded> record(const QString &backupFolder, const Manifest &manifest,
                             const QDateTime &time);

    // One attempt to push this station's refs to the remote, bounded (git config
    // kvl.pushTimeout, in seconds; 60 unless set) whatever the transport; after a push that went
    // through, a fetch of every station's refs within the same bound. Never forces: a push the
    // remote refuses because its ref of this name holds records of another station says so.
    Pushed publish();
    // Every record of every station, or of one serial number, newest first. What cannot be
    // read as a record is left out, and `warnings` says so, naming the station.
    QList<Change> changes(const QString &serialNumber = QString(),
                          QStringList *warnings = nullptr) const;
    // The last sighting of each tester folder, over every station, with the days it was seen.
    QList<Sighting> sightings(QStringList *warnings = nullptr) const;
    // Each tester's latest record over every station, read from the repository and checked: a
    // record that holds anything but the tester's plain files and a manifest that names them is
    // passed over for the one before it, with a warning naming its station.
    QList<Latest> latest(QStringList *warnings = nullptr) const;
    // The same over `changes`, as changes() gave them.
    QList<Latest> latest(const QList<Change> &changes, QStringList *warnings = nullptr) const;

    // The folder of the record `commit` (which must be a record of `folder`) as plain files in
    // `target`, which must not exist yet; a History failure, or none.
    Failure checkOut(const QString &commit, const QString &folder, const QString &target) const;

private:
    explicit History(const QString &root);

    struct Ref
    {
        QString name;
        QString commit;
        QString station;
    };
    QList<Ref> refs(const QString &kind) const;
    Outcome<QList<Change>> readRecords(QStringList *warnings) const;

    GitRunner m_git;
    QString m_station;
    QString m_remote;
    QString m_gitDir; // absolute
    int m_pushTimeoutMs = 60000;
    std::shared_ptr<FileLock> m_lock;
};
