/*
 * Works on the three standard descriptors directly, beneath the C library's streams. Input is
 * polled and then read one byte at a time, so no byte past the one asked for is held in a buffer
 * of the program's own. Closing the output here bypasses the C library as well, so whatever it
 * still buffers must be flushed first, as Console::closeOutput() does.
 */
#include "app/kvlctl/ConsoleStreams.h"

#include "files/SystemError.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int descriptorOf(ConsoleStreams::Stream stream)
{
    switch (stream) {
    case ConsoleStreams::Stream::Input:
        return STDIN_FILENO;
    case ConsoleStreams::Stream::Output:
        return STDOUT_FILENO;
    case ConsoleStreams::Stream::Error:
        break;
    }
    return STDERR_FILENO;
}

} // namespace

bool ConsoleStreams::prepare()
{
    bool outputOpen = true;
    // The first file opened takes the lowest free descriptor: without a stand-in, a closed
    // standard output would be some file of the program's own (an eventfd of Qt's).
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputOpen = false;
        const int standIn = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Going upwards from 0, the lowest free descriptor is normally fd itself, and then there
        // is nothing to move.
        if (standIn >= 0 && standIn != fd) {
            ::dup2(standIn, fd);
            ::close(standIn);
        }
    }
    return outputOpen;
}

bool ConsoleStreams::isTerminal(Stream stream)
{
    return ::isatty(descriptorOf(stream)) == 1;
}

bool ConsoleStreams::readInputByte(char *byte, int timeoutMs)
{
    return readInput(byte, timeoutMs) == Read::Byte;
}

ConsoleStreams::Read ConsoleStreams::readInput(char *byte, int timeoutMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, timeoutMs);
    if (ready == 0)
        return Read::TimedOut;
    if (ready != 1)
        return Read::Failed;
    // A hang-up also ends the poll with 1; the read then returns 0, which is the end of the input.
    const ssize_t got = ::read(STDIN_FILENO, byte, 1);
    return got == 1 ? Read::Byte : got == 0 ? Read::End : Read::Failed;
}

std::error_code ConsoleStreams::closeOutput()
{
    if (::close(STDOUT_FILENO) == 0)
        return {};
    const std::error_code error = lastSystemError();
    // The descriptor is gone all the same.
    return error == std::errc::interrupted ? std::error_code() : error;
}
