#include "app/kvlctl/Console.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    return ::isatty(STDIN_FILENO) == 1;
}

Console::Input Console::readInput(qsizetype limit)
{
    Input input;
    pollfd source{STDIN_FILENO, POLLIN, 0};
    char buffer[4096];
    while (input.bytes.size() < limit) {
        const int ready = ::poll(&source, 1, AnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1) {
            input.error = ready == 0 ? ETIMEDOUT : errno;
            break;
        }
        const ssize_t got =
            ::read(STDIN_FILENO, buffer,
                   size_t(std::min<qsizetype>(sizeof buffer, limit - input.bytes.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            input.error = errno;
            break;
        }
        if (got == 0)
            break;
        input.bytes.append(buffer, got);
    }
    return input;
}

bool Console::outputIsTerminal() const
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool Console::errorIsTerminal() const
{
    return ::isatty(STDERR_FILENO) == 1;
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

namespace {

bool terminalWithoutEscapes()
{
    const char *term = std::getenv("TERM");
    return !term || !*term || std::strcmp(term, "dumb") == 0;
}

} // namespace

void Console::progress(int step, int steps, const QString &text)
{
    if (::isatty(STDERR_FILENO) != 1)
        return;
    QString line = QStringLiteral("[%1/%2] %3").arg(step).arg(steps).arg(text);
    const qsizetype width = line.size();
    QByteArray out = "\r";
    if (terminalWithoutEscapes()) // spaces cover what a longer step left behind
        line += QString(std::max<qsizetype>(0, m_progressWidth - width), QLatin1Char(' '));
    else
        line += QStringLiteral("\33[K");
    out += line.toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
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
