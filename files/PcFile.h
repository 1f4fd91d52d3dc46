#pragma once

#include <QByteArrayView>
#include <QString>

#include <system_error>

// What a file from the PC must be before the viewer takes it: fewer than 65536
// bytes, ending in CR LF, without a NUL byte, and with a known kind letter alone
// on its first line. File > Open checks the whole file's bytes with this.
namespace PcFile {

inline constexpr qsizetype MaxSize = 65536; // a PC file holds fewer bytes than this

enum class Check {
    Ok,
    TooLarge,      // refused
    NoTermination, // refused: the last two bytes are not CR LF
    HasNul,        // refused: the tester would cut the text at the NUL
    UnknownKind,   // taken, with a warning: the first line names no kind of file
};

// The first problem found, in this order: size, termination, NUL, kind.
Check check(QByteArrayView bytes);

// True when the file is taken (with or without a warning).
inline bool isTaken(Check check)
{
    return check == Check::Ok || check == Check::UnknownKind;
}

// The warning the user is shown; empty for Ok.
QString warning(Check check);

// A PC file's bytes, read for the viewer, a send or a restore.
struct Loaded
{
    std::error_code error;   // why it could not be read; empty when read
    bool notRegular = false; // a pipe, a device or a folder: never read
    QByteArray bytes;        // at most `limit` bytes: enough to tell one that is too large
    bool ok() const { return !error && !notRegular; }
};

enum class Follow { Links, NoLinks };

// Reads a regular file. The open cannot block (a named pipe would hang the
// caller for good) and the file is closed before this returns. With
// Follow::NoLinks a symbolic link is refused (std::errc::too_many_symbolic_link_levels). A
// folder gives std::errc::is_a_directory. PcFile_unix.cpp and PcFile_win.cpp.
Loaded load(const QString &path, Follow follow = Follow::Links, qsizetype limit = MaxSize);

} // namespace PcFile
