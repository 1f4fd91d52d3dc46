#pragma once

#include "fleet/HistoryBackup.h"
#include "fleet/HistoryRecorder.h"
#include "fleet/StationEvent.h"
#include "tester/HoldResult.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class HidDevice;
class QThread;
class TesterLink;
class TesterSession;
class TesterWatcher;
class TesterWorkers;

// What a station does with each tester, and where.
struct StationSettings
{
    QString backupTo;         // each tester backed up into BACKUPTO/SERIAL/UTC-TIME/; empty: none
    QString history;          // each tester recorded in this git history; empty: none
    QString reference;        // each tester synced to this folder; empty: none
    bool prune = false;       // the sync also deletes products not in the reference
    bool engineering = false; // key files too
    bool once = false;        // the testers plugged in at the start only, then the end
    // The group kvl may write the reference: the admin said so.
    bool referenceGroupMayWrite = false;
    // Run as a service, with a /tmp of its own that nothing outlives.
    bool underService = false;
};

// The station: every tester plugged in, now or later, is held once per plug-in, backed up,
// synced and recorded in the history, and let go. Each tester is worked on a thread of its own,
// so that none waits on another's exchanges, and one tester's fault never stops the others. The
// history's pushes run on a thread of their own too, so that a slow or unreachable remote never
// holds up a tester. Everything it does is told as a StationEvent, one at a time.
class Station
{
public:
    using Sink = std::function<void(const StationEvent &event)>;

    Station(TesterSession &session, StationSettings settings, Sink sink);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Checks the settings and opens what they name, before any tester is touched: a folder
    // that is missing, unreadable or unwritable, folders that are the same or nested, one that
    // a service loses at its end, a reference that others may write. The failure says which
    // and why; none when the station may start.
    Failure open();
    // Starts looking at the testers (after open() succeeded). Without `once` it first says
    // what it does, and then each tester that arrives and leaves. With `once`, `doneOnce` runs
    // when every tester present at the first look has been handled.
    void start(std::function<void()> doneOnce = {});
    // The testers being handled end the step they are in and take no further one.
    void stop() { m_stopping = true; }
    bool stopping() const { return m_stopping.load(); }
    // At the end, once the event loop no longer runs: waits up to `graceMs` for the testers
    // being handled, cuts off one that takes longer at its next exchange, and records and
    // pushes what waits. False when a tester still was not let go: its thread still runs.
    bool finish(int graceMs);

    // The first thing that failed: a tester's step, or a record or a push of the history.
    Failure firstFailure() const;
    // With once: the first look found no tester at all.
    bool foundNone() const { return m_scanned && !m_sawTester; }

private:
    struct Handled;

    void scan();
    // The testers plugged in now against those of the last look: arrived and left.
    void tellArrivals();
    QString startText() const;
    void lookSoon() { m_rescan.start(0); }

    // On the tester's worker thread.
    void work(TesterLink &link, HoldResult held, Handled &handled);
    bool backUp(TesterLink &link, const QString &path, const QString &serial);
    std::optional<HistoryBackup> backUpForHistory(TesterLink &link, const QString &path,
                                                  const QString &serial);
    bool sync(TesterLink &link, const QString &path, const QString &serial, Failure *failure);
    // On the event loop's thread, once the worker has let the tester go.
    void done(HidDevice *device, Handled &handled);

    // The history: records made one at a time on the event loop's thread, pushes on a thread.
    void addRecord(HistoryBackup taken, const QString &device, const QString &serial);
    void recordWaiting();
    void startPush();
    void pushed(const History::Pushed &result);
    void finishHistory();

    // From any thread; each event is told whole.
    void tell(StationEvent event);
    void failed(const Failure &failure);
    // A backup folder of its own for this tester, taken until it is let go.
    QString reserveTarget(const QString &testerFolder);
    void releaseTarget(const QString &target);

    TesterSession &m_session;
    const StationSettings m_settings;
    Sink m_sink;
    std::unique_ptr<TesterWatcher> m_testers; // which testers are handled in this plug-in
    std::unique_ptr<TesterWorkers> m_workers;
    std::function<void()> m_doneOnce;
    QTimer m_rescan;
    bool m_waiting = false; // present, not handled yet (held elsewhere, or the lock failed)
    bool m_scanned = false;
    bool m_sawTester = false;          // some look found a tester not handled before
    QStringList m_present;             // the testers' paths at the last look
    QHash<QString, QString> m_serials; // path -> serial number, of the testers handled there
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex; // the sink, the first failure, the backup folders taken
    Failure m_firstFailure;
    QSet<QString> m_targets;

    // The history, when there is one.
    struct Waiting
    {
        HistoryBackup taken;
        QString device;
        QString serial;
    };
    std::optional<History> m_historyForBackups; // the workers only ask it where to write
    std::unique_ptr<HistoryRecorder> m_recorder;
    QList<Waiting> m_records;
    QObject m_receiver; // on the event loop's thread: where the push's end is told
    QTimer m_retry;
    QThread *m_pushThread = nullptr; // the push that is out
    std::shared_ptr<History::Pushed> m_pushResult;
    int m_pushFailures = 0; // in a row
    bool m_unpushed = false;
    bool m_finishing = false;
};
