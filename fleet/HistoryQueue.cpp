#include "fleet/HistoryQueue.h"

#include <QThread>

namespace {

// How long a commit or a push waits for another kvlctl working in the same repository.
constexpr int kLockWaitMs = 60 * 1000;
// The pauses after failed pushes: from the first, doubled each time, up to the last.
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 5 * 60 * 1000;

} // namespace

HistoryQueue::HistoryQueue(History history, Event event)
    : m_history(std::move(history)), m_event(std::move(event))
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_receiver, [this] { startPush(); });
}

HistoryQueue::~HistoryQueue()
{
    if (m_thread) {
        QObject::disconnect(m_thread, nullptr, &m_receiver, nullptr);
        m_thread->wait();
        delete m_thread;
    }
}

void HistoryQueue::add(HistoryBackup taken, const QString &device, const QString &serial)
{
    m_waiting.append({std::move(taken), device, serial});
    commitWaiting();
}

void HistoryQueue::commitWaiting()
{
    // A push reads this station's refs and moves none of them: records go on meanwhile.
    while (!m_waiting.isEmpty()) {
        const Waiting entry = m_waiting.takeFirst();
        const BackupResult &backup = entry.taken.backup;
        const Failure busy = m_history.lock(kLockWaitMs);
        const Outcome<History::Recorded> recorded =
            busy.failed()
                ? Outcome<History::Recorded>(busy)
                : m_history.record(backup.directory, backup.manifest, backup.manifest.date);
        m_history.unlock();
        if (!recorded) {
            m_failed = true;
            m_event(entry.device, entry.serial, QStringLiteral("history"), QStringLiteral("failed"),
                    {{QStringLiteral("message"), recorded.failure().describe()}});
            continue;
        }
        // A tester seen without a change still moves this station's sightings.
        m_unpushed = true;
        QJsonObject details{{QStringLiteral("message"), recorded->summary}};
        if (recorded->changed)
            details.insert(QStringLiteral("commit"), recorded->commit.left(10));
        m_event(entry.device, entry.serial, QStringLiteral("history"),
                recorded->changed ? QStringLiteral("committed") : QStringLiteral("unchanged"),
                details);
    }
    startPush();
}

void HistoryQueue::startPush()
{
    if (m_thread || !m_unpushed || m_retry.isActive() || m_finishing)
        return;
    m_unpushed = false;
    m_result = std::make_shared<History::Pushed>();
    // A History of its own for the thread; a push needs no lock, since it moves no ref of ours.
    m_thread = QThread::create([root = m_history.root(), result = m_result] {
        Outcome<History> history = History::open(root);
        if (!history) {
            result->state = History::Pushed::State::Failed;
            result->failure = history.failure();
            return;
        }
        *result = history->publish();
    });
    QObject::connect(m_thread, &QThread::finished, &m_receiver, [this] {
        delete m_thread;
        m_thread = nullptr;
        pushed(*m_result);
    });
    m_thread->start();
}

void HistoryQueue::pushed(const History::Pushed &result)
{
    const QString root = m_history.root();
    for (const QString &note : result.notes)
        m_event(root, QString(), QStringLiteral("push"), QStringLiteral("note"),
                {{QStringLiteral("message"), note}});
    if (result.state == History::Pushed::State::Pushed) {
        m_pauseMs = 0;
        m_event(root, QString(), QStringLiteral("push"), QStringLiteral("ok"),
                {{QStringLiteral("upstream"), result.upstream}});
    } else if (result.state == History::Pushed::State::Failed) {
        // At the end, a remote that just failed is not waited on again unless commits made
        // since need it; they stay here for the next run.
        m_unpushed = !m_finishing;
        m_pauseMs = m_pauseMs ? qMin(m_pauseMs * 2, kLongestPauseMs) : kFirstPauseMs;
        QString message = result.failure.describe();
        if (!m_finishing) {
            message += QStringLiteral(" Trying again in %1 s; the commits stay here.")
                           .arg(m_pauseMs / 1000.0);
            m_retry.start(m_pauseMs);
        } else {
            message += QStringLiteral(" The commits stay here, and the next push carries them.");
        }
        m_event(root, QString(), QStringLiteral("push"), QStringLiteral("failed"),
                {{QStringLiteral("message"), message}});
    }
    commitWaiting();
}

void HistoryQueue::finish()
{
    m_finishing = true;
    m_retry.stop();
    bool remoteFailed = false;
    if (m_thread) {
        // The event loop has ended: the push's end is taken here, not through it.
        QObject::disconnect(m_thread, nullptr, &m_receiver, nullptr);
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        remoteFailed = m_result->state == History::Pushed::State::Failed;
        pushed(*m_result);
    }
    commitWaiting();
    // A remote that has just failed is not waited on a second time, or a stop could outlast
    // the service's stop timeout: what was committed since stays for the next push.
    if (!m_unpushed || remoteFailed)
        return;
    m_unpushed = false;
    pushed(m_history.publish());
}
