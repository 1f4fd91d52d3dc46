#pragma once

#include "tester/HoldResult.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HidDevice;
class QThreadPool;
class TesterLink;
class TesterSession;

// Works several testers of one session's bus at the same time, each on a thread of its own
// with a link and a hold of its own, so that no tester waits on another's exchanges. The device
// list and the check-out stay on the owner's thread; a worker takes the lock, opens, uses and
// closes its tester's connection on its own thread. The threads are kept a while for the
// testers that come next.
class TesterWorkers : public QObject
{
    Q_OBJECT
public:
    // Runs on the worker's thread; the link holds the tester when `held` is Held, and lets it
    // go afterwards.
    using Job = std::function<void(TesterLink &link, HoldResult held)>;
    // Runs on the owner's thread once the job has returned and the tester is let go; the
    // device is checked in right after.
    using Done = std::function<void(HidDevice *device)>;

    explicit TesterWorkers(TesterSession &session, QObject *parent = nullptr);
    // Waits for the workers still running (see stopAndWait).
    ~TesterWorkers() override;
    TesterWorkers(const TesterWorkers &) = delete;
    TesterWorkers &operator=(const TesterWorkers &) = delete;

    // Checks `device` out and starts its worker; false when it cannot be checked out.
    bool start(HidDevice *device, Job job, Done done);
    int running() const { return int(m_workers.size()); }
    // A worker runs on a device at `path`: a tester plugged in again onto that node waits for it.
    bool isWorking(const QString &path) const;

    // Every running worker's next exchange answers Stopped at once; the one under way still
    // ends within its reply timeout.
    void stopLinks();
    // Waits until no worker runs or `ms` has passed, running each one's Done as it ends; true
    // when none runs any more. For the end, when the event loop no longer runs.
    bool waitForAll(int ms);
    // waitForAll(graceMs); then stopLinks() and a wait as long as one exchange can take. False
    // when a worker still runs after that.
    bool stopAndWait(int graceMs);

private:
    struct Worker;
    void finish(quint64 id);
    // Until the job of the worker `id` has returned, or the deadline has passed.
    bool waitEnded(const Worker &worker, std::chrono::steady_clock::time_point deadline);

    TesterSession &m_session;
    QThreadPool *m_pool; // left running at the end only if a worker never ended
    std::mutex m_endMutex;
    std::condition_variable m_ended;
    std::vector<std::unique_ptr<Worker>> m_workers;
    quint64 m_nextId = 0;
};
