#pragma once

#include <QByteArrayView>
#include <QString>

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

} // namespace PcFile
