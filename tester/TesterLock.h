#pragma once

#include "hid/HidBackend.h"

#include <QString>

// An advisory lock on one tester, shared by every program that talks to it. The
// kernel holds it (flock) and lets it go when the holder ends in any way, so no
// stale lock is ever left behind. It lives with the device (see HidLockFile):
// the device node itself, or a file beside the device that goes when let go.
class TesterLock
{
public:
    enum class Result { Taken, InUse, Failed };

    TesterLock() = default;
    ~TesterLock();
    TesterLock(const TesterLock &) = delete;
    TesterLock &operator=(const TesterLock &) = delete;

    // Takes the lock without waiting. After Failed, error() and reason() say why.
    Result tryLock(const HidLockFile &file);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // The errno of the last failure, 0 when it had none (a file of the wrong kind).
    int error() const { return m_error; }
    // The last failure in words, the system's own where there is one.
    QString reason() const { return m_reason; }

private:
    Result fail(int error, const QString &reason = QString());

    int m_fd = -1;
    HidLockFile m_file;
    int m_error = 0;
    QString m_reason;
};
