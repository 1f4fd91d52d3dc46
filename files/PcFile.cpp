/*
 * Reads a PC file and judges it in two separate steps: load reports system errors and files that
 * are not regular, while check looks only at bytes. Ask ok() before check, because a failed load
 * leaves the bytes empty and they would count as NoTermination. warning then turns the result into
 * the user's text.
 */
#include "files/PcFile.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PcFile {

Check check(QByteArrayView bytes)
{
    // By default load stops at MaxSize, so a file of 70000 bytes arrives as exactly 65536 and is
    // still caught here.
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

Loaded load(const QString &path, Follow follow, qsizetype limit)
{
    Loaded loaded;
    // O_NONBLOCK lets the open of a pipe without a writer return, so that fstat can refuse it.
    // Asking the descriptor, not the path, ensures that the file judged is the file read.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (follow == Follow::NoLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        loaded.error = errno;
        return loaded;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        loaded.error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        loaded.error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        loaded.notRegular = true;
    } else {
        loaded.bytes.resize(limit);
        qsizetype done = 0;
        while (done < limit) {
            const ssize_t count = ::read(fd, loaded.bytes.data() + done, size_t(limit - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                loaded.error = errno;
            if (count <= 0)
                break;
            done += count;
        }
        // A read that fails halfway gives no bytes, not a part that could pass for a shorter file.
        loaded.bytes.resize(loaded.error ? 0 : done);
    }
    ::close(fd);
    return loaded;
}

} // namespace PcFile
