/*
 * Reads a regular file through one descriptor: opens it, checks what was opened, then reads up to
 * the limit and closes it.
 */
#include "files/PcFile.h"

#include "files/SystemError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PcFile {

Loaded load(const QString &path, Follow follow, qsizetype limit)
{
    Loaded loaded;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (follow == Follow::NoLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        loaded.error = lastSystemError();
        return loaded;
    }
    struct stat info = {};
    // Asks the descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &info) != 0) {
        loaded.error = lastSystemError();
    } else if (S_ISDIR(info.st_mode)) {
        loaded.error = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(info.st_mode)) {
        loaded.notRegular = true;
    } else {
        loaded.bytes.resize(limit);
        qsizetype done = 0;
        // A read may return less than asked, so it repeats until the limit, the end or an error.
        while (done < limit) {
            const ssize_t count = ::read(fd, loaded.bytes.data() + done, size_t(limit - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                loaded.error = lastSystemError();
            if (count <= 0)
                break;
            done += count;
        }
        // After an error no bytes are kept, so a partial read cannot pass for a short file.
        loaded.bytes.resize(loaded.error ? 0 : done);
    }
    ::close(fd);
    return loaded;
}

} // namespace PcFile
