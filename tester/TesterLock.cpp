/*
 * Takes the FileLock a device's backend names and keeps that attempt's error and reason, so the
 * caller can ask for them afterwards.
 */
#include "tester/TesterLock.h"

TesterLock::Result TesterLock::tryLock(const HidLockName &name)
{
    // Any earlier lock goes first, even if the new attempt then fails.
    m_lock.unlock();
    if (name.path.isEmpty()) {
        m_error.clear();
        m_reason = QStringLiteral("the device names no lock file");
        return Result::Failed;
    }
    const Result result = m_lock.tryLock(name.path, name.kind == HidLockName::Kind::LockFile
                                                        ? FileLock::Kind::Made
                                                        : FileLock::Kind::Existing);
    m_error = m_lock.error();
    m_reason = m_lock.reason();
    return result;
}
