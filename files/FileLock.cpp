/*
 * Repeats the platform's non-waiting attempt until the lock is taken, an attempt fails or the time
 * runs out. A handle other than kNoHandle marks the lock as held, and letting go resets it.
 */
#include "files/FileLock.h"

#include "files/SystemError.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// How often a held lock is tried again while waiting for it.
constexpr int kRetryMs = 50;

} // namespace

FileLock::~FileLock()
{
    unlock();
}

FileLock::Result FileLock::fail(std::error_code error, const QString &reason)
{
    m_error = error;
    m_reason = reason.isEmpty() ? systemMessage(error) : reason;
    return Result::Failed;
}

FileLock::Result FileLock::tryLock(const QString &path, Kind kind, int timeoutMs)
{
    // A lock already held is let go first, even if the new one then cannot be taken.
    unlock();
    m_error.clear();
    m_reason.clear();
    if (path.isEmpty())
        return fail({}, QStringLiteral("no lock file is named"));
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        const Result result = attempt(path, kind);
        if (result == Result::Taken) {
            m_path = path;
            m_kind = kind;
        }
        if (result != Result::InUse || deadline.hasExpired())
            return result;
        // With 20 ms left this sleeps 20, not 50; the floor of 1 keeps it from spinning.
        QThread::msleep(ulong(qMin<qint64>(kRetryMs, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

void FileLock::unlock()
{
    if (m_handle == kNoHandle)
        return;
    // Must come before the path is cleared: a Made file is removed by that path.
    release();
    m_handle = kNoHandle;
    m_path.clear();
}
