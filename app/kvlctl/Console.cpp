#include "app/kvlctl/Console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

void Console::write(const QByteArray &bytes)
{
    if (m_writeError != 0)
        return;
    m_wrote = true;
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0)
        m_writeError = errno != 0 ? errno : EIO;
}

QString Console::closeOutput()
{
    errno = 0;
    if (m_writeError == 0 && std::fflush(stdout) != 0)
        m_writeError = errno != 0 ? errno : EIO;
    // A file system may report a failed write only when the file is closed. An
    // output closed from the start is no error while nothing was written to it.
    if (::close(STDOUT_FILENO) != 0 && m_writeError == 0 && errno != EINTR &&
        (m_wrote || errno != EBADF))
        m_writeError = errno;
    if (m_writeError == 0)
        return QString();
    return QStringLiteral("write error: ") + QString::fromLocal8Bit(std::strerror(m_writeError));
}

void Console::print(const QString &line)
{
    write(line.toUtf8() + '\n');
}

void Console::error(const QString &line)
{
    endProgress();
    std::fprintf(stderr, "kvlctl: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

bool Console::inputIsTerminal() const
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool Console::confirm(const QString &question)
{
    endProgress();
    std::fprintf(stderr, "%s [y/N] ", question.toUtf8().constData());
    std::fflush(stderr);
    // Read byte by byte with a bound, so nothing past the answer is taken.
    QByteArray answer;
    bool lineEnded = false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, AnswerTimeoutMs) == 1) {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1)
            break;
        if (c == '\n') {
            lineEnded = true;
            break;
        }
        answer += c;
    }
    if (!lineEnded) // timed out or closed: the next message starts on its own line
        std::fprintf(stderr, "\n");
    const QByteArray word = answer.trimmed().toLower();
    return word == "y" || word == "yes";
}

void Console::progress(int step, int steps, const QString &text)
{
    if (::isatty(STDERR_FILENO) != 1)
        return;
    // \33[K clears what a longer step left behind.
    std::fprintf(stderr, "\r[%d/%d] %s\33[K", step, steps, text.toUtf8().constData());
    std::fflush(stderr);
    m_progressShown = true;
}

void Console::endProgress()
{
    if (!m_progressShown)
        return;
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    m_progressShown = false;
}
