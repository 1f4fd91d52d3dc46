#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

// kvlctl's terminal: results on standard output, messages, questions and
// progress on standard error, answers from standard input.
class Console
{
public:
    // A question nobody answers in this time reads as "no".
    static constexpr int AnswerTimeoutMs = 5 * 60 * 1000;
    // Every JSON object kvlctl prints carries it as "formatVersion"; it grows
    // when a field changes its meaning or goes away, not when one is added.
    static constexpr int JsonFormatVersion = 1;

    // Made first, before anything opens a file (see ConsoleStreams::prepare()).
    Console();

    // On standard output at once. A write that fails is remembered, and what
    // comes after it is dropped: closeOutput() says why.
    void write(const QByteArray &bytes);
    void print(const QString &line); // one line of UTF-8 text on standard output
    // Closes standard output, at the end; "write error: <reason>" when a write or
    // the close failed, "standard output is closed" when something was to be
    // written to an output the program was started without, else empty.
    QString closeOutput();
    void error(const QString &line); // one line on standard error
    // A failure in --json mode: one JSON object on standard error, with the
    // exit code, its word ("in-use") and the message.
    void errorJson(int exitCode, const QString &status, const QString &message);

    bool inputIsTerminal() const;
    bool outputIsTerminal() const; // standard output, for colour
    bool errorIsTerminal() const;  // standard error, for colour
    // Standard input to its end, at most `limit` bytes (more is cut there, so
    // the caller can tell a file that is too large). `error` says why a read
    // failed: timed_out after AnswerTimeoutMs without a byte.
    struct Input
    {
        QByteArray bytes;
        std::error_code error;
    };
    Input readInput(qsizetype limit);
    // Asks on standard error and reads one line; true for "y" or "yes".
    bool confirm(const QString &question);

    // "[3/9] text" over the previous step, only when standard error is a
    // terminal; without escape codes on one that has none (TERM=dumb).
    void progress(int step, int steps, const QString &text);
    void endProgress(); // clears the progress line

private:
    qsizetype m_progressWidth = 0; // of the progress line shown; 0: none
    bool m_outputClosed = false;   // from the start
    bool m_wrote = false;
    std::error_code m_writeError; // of the first failed write to standard output
};
