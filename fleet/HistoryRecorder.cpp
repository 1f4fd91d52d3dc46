#include "fleet/HistoryRecorder.h"

#include <QElapsedTimer>
#include <QThread>

RetryPolicy RetryPolicy::oneShot()
{
    // A lock wait, then three tries begun within 45 s, each bounded by the push itself: about
    // two minutes in all, even when the remote takes the connection and never answers.
    return {.lockWaitMs = 20 * 1000,
            .firstPauseMs = 1000,
            .longestPauseMs = 3000,
            .tries = 3,
            .giveUpAfterMs = 45 * 1000};
}

RetryPolicy RetryPolicy::station()
{
    return {.lockWaitMs = 60 * 1000,
            .firstPauseMs = 1000,
            .longestPauseMs = 5 * 60 * 1000,
            .tries = -1,
            .giveUpAfterMs = -1};
}

int RetryPolicy::pauseAfter(int failures, qint64 elapsedMs) const
{
    if (tries >= 0 && failures >= tries)
        return -1;
    qint64 pause = firstPauseMs;
    for (int i = 1; i < failures && pause < longestPauseMs; ++i)
        pause *= 2;
    pause = qMin<qint64>(pause, longestPauseMs);
    if (giveUpAfterMs >= 0 && elapsedMs + pause > giveUpAfterMs)
        return -1;
    return int(pause);
}

HistoryRecorder::HistoryRecorder(History history, RetryPolicy policy)
    : m_history(std::move(history)), m_policy(policy)
{
}

Outcome<History::Recorded> HistoryRecorder::record(const HistoryBackup &taken)
{
    const BackupResult &backup = taken.backup;
    if (Failure busy = m_history.lock(m_policy.lockWaitMs); busy.failed())
        return busy;
    Outcome<History::Recorded> recorded =
        m_history.record(backup.directory, backup.manifest, backup.manifest.date);
    m_history.unlock();
    return recorded;
}

History::Pushed HistoryRecorder::publishOnce()
{
    // A push moves no ref of this station's: it takes no lock, so no record waits for it.
    return m_history.publish();
}

History::Pushed
HistoryRecorder::publish(const std::function<void(const Failure &failure, int pauseMs)> &waiting)
{
    QElapsedTimer since;
    since.start();
    QStringList notes;
    for (int failures = 1;; ++failures) {
        History::Pushed result = publishOnce();
        notes << result.notes;
        const int pause = result.state == History::Pushed::State::Failed
                              ? m_policy.pauseAfter(failures, since.elapsed())
                              : -1;
        if (pause < 0) {
            result.notes = notes;
            return result;
        }
        if (waiting)
            waiting(result.failure, pause);
        QThread::msleep(pause);
    }
}
