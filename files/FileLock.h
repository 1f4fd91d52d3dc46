#pragma once

#include <QString>
#include <QtGlobal>

#include <system_error>

// An advisory lock on one file, shared by every program that takes it. The system holds it and
// lets it go when its holder ends in any way, a crash or a kill included, so no stale lock is
// ever left behind. Only programs that take the same lock keep off each other.
class FileLock
{
public:
    enum class Result { Taken, InUse, Failed };
    enum class Kind {
        Existing, // only opened, never made or removed (a device node, a file someone else made)
        Made,     // made when missing and removed when let go; a link in its place is refused
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock on `path`, waiting at most `timeoutMs` for another holder to let it go
    // (0: no wait). After Failed, error() and reason() say why.
    Result tryLock(const QString &path, Kind kind, int timeoutMs = 0);
    void unlock();
    bool isLocked() const { return m_handle != kNoHandle; }

    // The system's error of the last failure, in std::errc terms where it has one; empty when
    // the failure had none (a file of the wrong kind).
    std::error_code error() const { return m_error; }
    // The last failure in words, the system's own where there is one.
    QString reason() const { return m_reason; }

private:
    static constexpr qintptr kNoHandle = -1;

    // One open and lock without waiting; FileLock_unix.cpp and FileLock_win.cpp.
    Result attempt(const QString &path, Kind kind);
    // Lets go of m_handle, removing a Made file first.
    void release();
    Result fail(std::error_code error, const QString &reason = QString());

    qintptr m_handle = kNoHandle; // a file descriptor or a HANDLE
    QString m_path;
    Kind m_kind = Kind::Existing;
    std::error_code m_error;
    QString m_reason;
};
