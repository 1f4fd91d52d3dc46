#include "app/kvlctl/ConsoleStreams.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

DWORD handleIdOf(ConsoleStreams::Stream stream)
{
    switch (stream) {
    case ConsoleStreams::Stream::Input:
        return STD_INPUT_HANDLE;
    case ConsoleStreams::Stream::Output:
        return STD_OUTPUT_HANDLE;
    case ConsoleStreams::Stream::Error:
        break;
    }
    return STD_ERROR_HANDLE;
}

bool isOpen(DWORD id)
{
    const HANDLE handle = ::GetStdHandle(id);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Standard input can be waited on with a bound only for some kinds of handle (a console
// signals on every mouse move, a pipe not at all), so one reader thread reads it, one byte
// when asked; a read that outlasts its wait is handed to the next ask.
class InputReader
{
public:
    ConsoleStreams::Read read(char *byte, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        if (m_state == State::Idle) {
            m_state = State::Asked;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_changed.notify_all();
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_state == State::Done; });
        if (m_state != State::Done)
            return ConsoleStreams::Read::TimedOut;
        m_state = State::Idle;
        *byte = m_byte;
        return m_ok      ? ConsoleStreams::Read::Byte
               : m_ended ? ConsoleStreams::Read::End
                         : ConsoleStreams::Read::Failed;
    }

private:
    enum class State { Idle, Asked, Done };

    void run()
    {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_state == State::Asked; });
            }
            char byte = 0;
            DWORD count = 0;
            const bool read = ::ReadFile(input, &byte, 1, &count, nullptr);
            // A pipe whose writer is gone ends with ERROR_BROKEN_PIPE, a file with no byte.
            const bool ended = read ? count == 0 : ::GetLastError() == ERROR_BROKEN_PIPE;
            std::lock_guard lock(m_mutex);
            m_byte = byte;
            m_ok = read && count == 1;
            m_ended = ended;
            m_state = State::Done;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    char m_byte = 0;
    bool m_ok = false;
    bool m_ended = false;
    std::thread m_thread; // never joined: it may be in a read when the program ends
};

InputReader &inputReader()
{
    // Lives as long as the program: its thread may still be reading at exit.
    static InputReader *reader = new InputReader;
    return *reader;
}

} // namespace

bool ConsoleStreams::prepare()
{
    // The C runtime would turn "\n" into "\r\n" and a CR LF read into "\n".
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console shows the UTF-8 bytes as the characters they are.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    return isOpen(STD_OUTPUT_HANDLE);
}

bool ConsoleStreams::isTerminal(Stream stream)
{
    // _isatty() also says yes for NUL; only a console has a console mode.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(handleIdOf(stream)), &mode) != 0;
}

bool ConsoleStreams::readInputByte(char *byte, int timeoutMs)
{
    return readInput(byte, timeoutMs) == Read::Byte;
}

ConsoleStreams::Read ConsoleStreams::readInput(char *byte, int timeoutMs)
{
    if (!isOpen(STD_INPUT_HANDLE))
        return Read::End;
    return inputReader().read(byte, timeoutMs);
}

std::error_code ConsoleStreams::closeOutput()
{
    if (!isOpen(STD_OUTPUT_HANDLE) || _close(_fileno(stdout)) == 0)
        return {};
    return {errno, std::generic_category()};
}
