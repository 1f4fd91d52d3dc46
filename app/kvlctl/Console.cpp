/*
 * Sends results to standard output as bytes, and messages, questions and the progress line to
 * standard error. The first failed write to standard output is kept in m_writeError and silences
 * the later ones; closeOutput() turns it into words at the end, since write() and print() tell
 * their callers nothing. The width of the progress line on screen is shared too: error(),
 * errorJson() and confirm() clear that line before they write, while write() leaves it, so a
 * caller runs endProgress() before it prints results.
 */
#include "app/kvlctl/Console.h"

#include "app/kvlctl/ConsoleStreams.h"
#include "files/SystemError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// errno as an error code; one that a failed call left unset reads as an I/O error.
std::error_code lastWriteError()
{
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

} // namespace

Console::Console() : m_outputClosed(!ConsoleStreams::prepare()) {}

void Console::write(const QByteArray &bytes)
{
    // Set even when the bytes are dropped: with an output closed from the start, this is how
    // closeOutput() learns that something was lost.
    m_wrote = true;
    if (m_writeError || m_outputClosed)
        return;
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0)
        m_writeError = lastWriteError();
}

QString Console::closeOutput()
{
    // An output closed from the start is no error while nothing was written to it.
    if (m_outputClosed)
        return m_wrote ? QStringLiteral("standard output is closed") : QString();
    errno = 0;
    // The C library's buffer has to go out before the descriptor under it is closed. After an
    // earlier failure there is nothing more to find out, and the first reason is kept.
    if (!m_writeError && std::fflush(stdout) != 0)
        m_writeError = lastWriteError();
    // A file system may report a failed write only when the file is closed.
    if (const std::error_code closed = ConsoleStreams::closeOutput(); !m_writeError)
        m_writeError = closed;
    if (!m_writeError)
        return QString();
    return QStringLiteral("write error: ") + systemMessage(m_writeError);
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

void Console::errorJson(int exitCode, const QString &status, const QString &message)
{
    endProgress();
    const QJsonObject object{{QStringLiteral("formatVersion"), JsonFormatVersion},
                             {QStringLiteral("exitCode"), exitCode},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("error"), message}};
    std::fprintf(stderr, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stderr);
}

bool Console::inputIsTerminal() const
{
    return ConsoleStreams::isTerminal(ConsoleStreams::Stream::Input);
}

// Each byte gets its own AnswerTimeoutMs, so a slow but steady input does not time out as a whole.
// Bytes that came before a timeout or a failure are returned along with the error. With a limit of
// 4, an input of 10 bytes gives its first 4 and no error.
Console::Input Console::readInput(qsizetype limit)
{
    Input input;
    char byte = 0;
    // A failed read need not set errno (ReadFile on Windows does not), and a value left by an
    // older call would then be given as the reason.
    errno = 0;
    while (input.bytes.size() < limit) {
        switch (ConsoleStreams::readInput(&byte, AnswerTimeoutMs)) {
        case ConsoleStreams::Read::Byte:
            input.bytes += byte;
            continue;
        case ConsoleStreams::Read::End:
            return input;
        case ConsoleStreams::Read::TimedOut:
            input.error = std::make_error_code(std::errc::timed_out);
            return input;
        case ConsoleStreams::Read::Failed:
            break;
        }
        input.error = lastWriteError();
        return input;
    }
    return input;
}

bool Console::outputIsTerminal() const
{
    return ConsoleStreams::isTerminal(ConsoleStreams::Stream::Output);
}

bool Console::errorIsTerminal() const
{
    return ConsoleStreams::isTerminal(ConsoleStreams::Stream::Error);
}

bool Console::confirm(const QString &question)
{
    endProgress();
    std::fprintf(stderr, "%s [y/N] ", question.toUtf8().constData());
    std::fflush(stderr);
    // Read byte by byte with a bound, so nothing past the answer is taken.
    QByteArray answer;
    bool lineEnded = false;
    char c = 0;
    while (ConsoleStreams::readInputByte(&c, AnswerTimeoutMs)) {
        if (c == '\n') {
            lineEnded = true;
            break;
        }
        answer += c;
    }
    if (!lineEnded) // timed out or closed: the next message starts on its own line
        std::fprintf(stderr, "\n");
    // Trimming also takes off the CR that a Windows console puts before the newline: "Y\r" becomes
    // "y". An empty line is a no.
    const QByteArray word = answer.trimmed().toLower();
    return word == "y" || word == "yes";
}

namespace {

bool terminalWithoutEscapes()
{
    const char *term = std::getenv("TERM");
    return !term || !*term || std::strcmp(term, "dumb") == 0;
}

} // namespace

void Console::progress(int step, int steps, const QString &text)
{
    if (!ConsoleStreams::isTerminal(ConsoleStreams::Stream::Error))
        return;
    // The text goes in last, so a "%1" inside it is not taken for a place to fill.
    QString line = QStringLiteral("[%1/%2] %3").arg(step).arg(steps).arg(text);
    const qsizetype width = line.size();
    QByteArray out = "\r";
    // After a step 20 characters wide, one of 14 gets 6 spaces here.
    if (terminalWithoutEscapes()) // spaces cover what a longer step left behind
        line += QString(std::max<qsizetype>(0, m_progressWidth - width), QLatin1Char(' '));
    else
        line += QStringLiteral("\33[K");
    out += line.toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
    // The width without the padding, as blanks need no covering by the next step; at least 1,
    // because 0 means that no line is shown.
    m_progressWidth = std::max<qsizetype>(width, 1);
}

void Console::endProgress()
{
    if (m_progressWidth == 0)
        return;
    const QByteArray clear = terminalWithoutEscapes()
                                 ? "\r" + QByteArray(m_progressWidth, ' ') + "\r"
                                 : QByteArray("\r\33[K");
    std::fwrite(clear.constData(), 1, size_t(clear.size()), stderr);
    std::fflush(stderr);
    m_progressWidth = 0;
}
