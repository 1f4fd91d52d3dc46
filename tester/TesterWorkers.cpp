#include "tester/TesterWorkers.h"

#include "tester/TesterLink.h"
#include "tester/TesterSession.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
// After stopLinks(): the exchange under way, and the local work that follows its failure.
constexpr int kAfterStopMs = TesterLink::ReplyTimeoutMs + 5000;
} // namespace

struct TesterWorkers::Worker
{
    quint64 id = 0;
    HidDevice *device = nullptr;
    QString path;
    std::unique_ptr<TesterLink> link;
    std::unique_ptr<QThread> thread;
    Done done;
    // Set last on the worker's thread: what the job wrote is seen by whoever reads it as true
    // (QThread::wait() orders that too, but thread checkers cannot see into it).
    std::atomic<bool> ended = false;
};

TesterWorkers::TesterWorkers(TesterSession &session, QObject *parent)
    : QObject(parent), m_session(session)
{
}

TesterWorkers::~TesterWorkers()
{
    stopAndWait(0);
    // A thread that did not end in time must not be destroyed while it runs; it is left.
    for (auto &worker : m_workers) {
        if (worker->thread && worker->thread->isRunning()) {
            (void)worker->thread.release();
            (void)worker->link.release();
        }
    }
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
    worker->thread.reset(QThread::create(
        [link = worker->link.get(), checkedOut, job = std::move(job), ended = &worker->ended] {
            const HoldResult held = link->hold(checkedOut);
            job(*link, held);
            link->release();
            // Closed on the thread that opened it.
            checkedOut->close();
            ended->store(true, std::memory_order_release);
        }));
    const quint64 id = worker->id;
    // Queued: the thread ends on its own, its end is taken here.
    connect(worker->thread.get(), &QThread::finished, this, [this, id] { finish(id); });
    worker->thread->start();
    m_workers.push_back(std::move(worker));
    return true;
}

bool TesterWorkers::isWorking(const QString &path) const
{
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [&path](const auto &worker) { return worker->path == path; });
}

void TesterWorkers::finish(quint64 id)
{
    const auto found = std::find_if(m_workers.begin(), m_workers.end(),
                                    [id](const auto &worker) { return worker->id == id; });
    if (found == m_workers.end())
        return; // already taken by waitForAll()
    std::unique_ptr<Worker> worker = std::move(*found);
    m_workers.erase(found);
    worker->thread->wait();
    (void)worker->ended.load(std::memory_order_acquire);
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
    const QDeadlineTimer deadline(std::max(ms, 0));
    while (!m_workers.empty()) {
        const quint64 id = m_workers.front()->id;
        if (!m_workers.front()->thread->wait(deadline))
            return false;
        finish(id);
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
