#pragma once

#include <QByteArray>
#include <QString>

// kvlctl's terminal: results on standard output, messages, questions and
// progress on standard error, answers from standard input.
class Console
{
public:
    // A question nobody answers in this time reads as "no".
    static constexpr int AnswerTimeoutMs = 5 * 60 * 1000;

    void write(const QByteArray &bytes);
    void print(const QString &line); // one line of UTF-8 text on standard output
    void error(const QString &line); // one line on standard error

    bool inputIsTerminal() const;
    // Asks on standard error and reads one line; true for "y" or "yes".
    bool confirm(const QString &question);

    // "[3/9] text" over the previous step, only when standard error is a terminal.
    void progress(int step, int steps, const QString &text);
    void endProgress();

private:
    bool m_progressShown = false;
};
