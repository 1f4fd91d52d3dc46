#pragma once

#include "files/FileLock.h"
#include "hid/HidBackend.h"

#include <QString>

#include <system_error>

// An advisory lock on one tester, shared by every program that talks to it: a FileLock where
// the device's backend says (see HidLockName), so the system lets it go when the holder ends in
// any way and no stale lock is ever left behind.
class TesterLock
{
public:
    using Result = FileLock::Result;

    // Takes the lock without waiting. After Failed, error() and reason() say why.
    Result tryLock(const HidLockName &name);
    void unlock() { m_lock.unlock(); }
    bool isLocked() const { return m_lock.isLocked(); }

    // The system's error of the last failure, empty when it had none (a file of the wrong kind).
    std::error_code error() const { return m_error; }
    // The last failure in words, the system's own where there is one.
    QString reason() const { return m_reason; }

private:
    FileLock m_lock;
    std::error_code m_error;
    QString m_reason;
};
