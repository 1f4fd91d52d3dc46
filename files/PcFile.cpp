/*
 * Judges a PC file's bytes and words the verdict for the user. The checks run in a fixed order and
 * stop at the first problem.
 */
#include "files/PcFile.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"

#include <QFile>

namespace PcFile {

Check check(QByteArrayView bytes)
{
    // Size goes first, so a file whose load stopped at MaxSize is called too large, not
    // unterminated: 65535 bytes pass, 65536 do not.
    if (bytes.size() >= MaxSize)
        return Check::TooLarge;
    if (!bytes.endsWith("\r\n"))
        return Check::NoTermination;
    if (bytes.contains('\0'))
        return Check::HasNul;
    // The first line as the viewer will show it: it ends at the first CR or LF.
    qsizetype end = 0;
    while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
        ++end;
    // "P\r\n" gives "P", a product; "\r\n" gives an empty line, which names no kind.
    if (!kindOf(ansiToText(bytes.first(end).toByteArray())))
        return Check::UnknownKind;
    return Check::Ok;
}

QString warning(Check check)
{
    switch (check) {
    case Check::Ok:
        break;
    case Check::TooLarge:
        return QStringLiteral("File Too Large, must be less than 64K");
    case Check::NoTermination:
        return QStringLiteral("No file termination found.  This is an invalid or corrupt file.");
    case Check::HasNul:
        return QStringLiteral(
            "This file contains a NUL byte.  This is an invalid or corrupt file.");
    case Check::UnknownKind:
        return QStringLiteral("This is an invalid or corrupt file.");
    }
    return QString();
}

} // namespace PcFile
