#pragma once

#include <QString>

// An advisory lock on one tester, shared by every program that talks to it.
// The kernel holds it (flock) and lets it go when the holder ends in any way,
// so no stale lock is ever left behind, and taking it writes nothing to disk.
class TesterLock
{
public:
    enum class Result { Taken, InUse, Unavailable };

    TesterLock() = default;
    ~TesterLock();
    TesterLock(const TesterLock &) = delete;
    TesterLock &operator=(const TesterLock &) = delete;

    // Takes the lock for `devicePath` in `directory` without waiting.
    Result tryLock(const QString &directory, const QString &devicePath);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
