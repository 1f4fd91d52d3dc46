#pragma once

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <system_error>

// What a test does to the system's access rules (TestAccess_unix.cpp, TestAccess_win.cpp). Each
// call that the system cannot carry out returns false, and the test skips the case.
namespace TestAccess {

// This test runs as root, who reads and writes through any mode; never so on Windows.
bool runsAsRoot();
// Takes every right on `path` away (mode 0), or gives the owner's back (0700). False where
// the system has no such modes: on Windows a file can be made read-only, never unreadable.
bool setUnreadable(const QString &path, bool unreadable);
// Runs `run` while `path` is unreadable (setUnreadable) and this thread reads by the modes as a
// user does, even as root, then gives the owner's rights back. False, without running it,
// where the system has no such modes.
bool whileUnreadable(const QString &path, const std::function<void()> &run);
// Makes `process` start with its standard output closed; false where the system cannot.
bool closeStandardOutput(QProcess &process);
// Asks `process` to end as a user would and waits for it, at most 5 s, then ends it by force.
// On Windows a program with no window and no console of the test's own cannot be asked, so it
// is ended by force at once; what it would have removed on the way out stays. True when it
// ended as it was asked to, within the 5 s.
bool endProgram(QProcess &process);
// Takes the right to add or remove entries in `folder` away from this user, or gives it back:
// mode 0555 or 0755 on Linux, an entry of the folder's access list on Windows (its read-only
// attribute stops no write). False when the folder can still be written after it, as by root,
// or under Wine, which keeps no access list.
bool denyWrites(const QString &folder, bool deny);
// Holds `path` open as another program may, sharing it with nobody: every other open of it
// fails with a sharing violation until the hold is let go. Null where the system has no such
// open (Linux's locks bind only those who ask for them).
std::shared_ptr<void> holdUnshared(const QString &path);
// The error an open of a held file gives.
std::error_code sharingViolation();
// A device that takes no byte ("/dev/full"); empty where the system has none.
QString fullDevice();
// The device that reads as empty and takes every byte: /dev/null, or NUL on Windows.
QString nullDevice();

// A special file in `folder` that must never be read as a file; its path, or empty when it could
// not be made. On Linux a named pipe called `name`, which nobody writes: its open would wait for
// a writer for good. Windows keeps its pipes out of folders: there it is the null device, which
// the name NUL gives in every folder, and `name` is not used. (CON, whose read would wait for a
// key, cannot be opened by a program without a console, as under ctest.)
QString makeSpecialFile(const QString &folder, const QString &name);
// Makes `link` a symbolic link to `target` (which need not exist); on Windows the system's own
// link, not the shortcut file that QFile::link makes there. False when no link was made: Wine 8
// says done and makes none.
bool makeSymlink(const QString &target, const QString &link);
// Gives `path` a second name, `link`, in the same folder (a hard link).
bool makeHardLink(const QString &path, const QString &link);
// Which file `path` is on its volume (the inode, or Windows' file index); 0 when unknown.
quint64 fileIdentity(const QString &path);
// Gives `path` to the unprivileged user and group 65534 (chown), as root may; false where the
// system has no such owners.
bool giveToNobody(const QString &path);
// The owner's user id of `path`; -1 where the system has none.
qint64 ownerOf(const QString &path);
// The mode bits of `path` (st_mode & 07777); -1 where the system has none.
int modeOf(const QString &path);
// Lets this process write files of at most `bytes` bytes, a limit that binds root too, until
// the next call with -1; a write past it fails. False where the system has no such limit.
bool limitFileSize(qint64 bytes);

} // namespace TestAccess
