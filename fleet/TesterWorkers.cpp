#include "fleet/TesterWorkers.h"

#include "tester/TesterLink.h"
#include "tester/TesterSession.h"

#include <QThreadPool>

#include <algorithm>

namespace {
// After stopLinks(): the exchange under way, and the local work that follows its failure.
constexpr int kAfterStopMs = TesterLink::ReplyTimeoutMs + 5000;
// A thread left idle this long ends; one that serves tester after tester stays.
constexpr int kIdleThreadMs = 5 * 60 * 1000;
} // namespace

struct TesterWorkers::Worker
{
    quint64 id = 0;
    HidDevice *device = nullptr;
    QString path;
    std::unique_ptr<TesterLink> link;
    Done done;
    bool ended = false; // under m_endMutex
};

TesterWorkers::TesterWorkers(TesterSession &session, QObject *parent)
    : QObject(parent), m_session(session), m_pool(new QThreadPool)
{
    m_pool->setExpiryTimeout(kIdleThreadMs);
}

TesterWorkers::~TesterWorkers()
{
    if (stopAndWait(0)) {
        m_pool->waitForDone(); // its threads are idle: they only end
        delete m_pool;
        return;
    }
    // A worker that did not end in time still uses its link and the pool: both are left.
    for (auto &worker : m_workers)
        (void)worker->link.release();
}

bool TesterWorkers::start(HidDevice *device, Job job, Done done)
{
    HidDevice *checkedOut = nullptr;
    if (!device || !m_session.controller().checkOut(checkedOut, TesterLink::VendorId,
                                                    TesterLink::ProductId, device->path()))
        return false;
    auto worker = std::make_unique<Worker>();
    worker->id = ++m_nextId;
    worker->device = checkedOut;
    worker->path = checkedOut->path();
    worker->link = std::make_unique<TesterLink>();
    worker->done = std::move(done);
    // A thread for each tester at once: none waits for another's to be free.
    m_pool->setMaxThreadCount(std::max(m_pool->maxThreadCount(), int(m_workers.size()) + 1));
    const std::lock_guard<std::mutex> handingOver(m_endMutex);
    m_pool->start(QRunnable::create([this, id = worker->id, state = worker.get(),
                                     link = worker->link.get(), checkedOut, job = std::move(job)] {
        {
            // What start() set up is seen here; the pool orders that too, but thread checkers
            // cannot see into it.
            const std::lock_guard<std::mutex> handedOver(m_endMutex);
        }
        const HoldResult held = link->hold(checkedOut);
        job(*link, held);
        link->release();
        // Closed on the thread that opened it.
        checkedOut->close();
        // Told before the end is marked: once it is, this object may go at any time.
        QMetaObject::invokeMethod(
            this, [this, id] { finish(id); }, Qt::QueuedConnection);
        const std::lock_guard<std::mutex> locked(m_endMutex);
        state->ended = true;
        m_ended.notify_all();
    }));
    m_workers.push_back(std::move(worker));
    return true;
}

bool TesterWorkers::isWorking(const QString &path) const
{
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [&path](const auto &worker) { return worker->path == path; });
}

bool TesterWorkers::waitEnded(const Worker &worker, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> locked(m_endMutex);
    return m_ended.wait_until(locked, deadline, [&worker] { return worker.ended; });
}

void TesterWorkers::finish(quint64 id)
{
    const auto found = std::find_if(m_workers.begin(), m_workers.end(),
                                    [id](const auto &worker) { return worker->id == id; });
    if (found == m_workers.end())
        return; // already taken by waitForAll()
    // Told just before its end is marked; the wait is for that one step.
    if (!waitEnded(**found,
                   std::chrono::steady_clock::now() + std::chrono::milliseconds(kAfterStopMs)))
        return;
    std::unique_ptr<Worker> worker = std::move(*found);
    m_workers.erase(found);
    if (worker->done)
        worker->done(worker->device);
    m_session.controller().checkIn(worker->device);
}

void TesterWorkers::stopLinks()
{
    for (const auto &worker : m_workers)
        worker->link->stop();
}

bool TesterWorkers::waitForAll(int ms)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (!m_workers.empty()) {
        if (!waitEnded(*m_workers.front(), deadline))
            return false;
        finish(m_workers.front()->id);
    }
    return true;
}

bool TesterWorkers::stopAndWait(int graceMs)
{
    if (waitForAll(graceMs))
        return true;
    stopLinks();
    return waitForAll(kAfterStopMs);
}
