#pragma once

#include "app/kvlctl/Console.h"
#include "app/kvlctl/ExitCode.h"
#include "app/kvlctl/Options.h"
#include "tester/TesterLink.h"
#include "tester/TesterSession.h"

class QJsonObject;

// What every command works with: its options, the terminal and the tester,
// and the ways a command ends in an error.
class CommandContext
{
public:
    CommandContext(const Options &options, Console &console, TesterSession &session);

    const Options &options() const { return m_options; }
    Console &console() { return m_console; }
    TesterSession &session() { return m_session; }
    TesterLink &link() { return m_session.link(); }

    // Holds the tester (the one --device names); on failure says why and
    // returns the exit code, else Done.
    int holdTester();

    // Says `message` on standard error and returns `code`.
    int fail(ExitCode code, const QString &message);
    // An exchange with the tester that went wrong.
    int linkFailed(TesterLink::Error error);
    // Before a change to the tester: --yes, or a "y" on a terminal. Done when
    // the command may go on.
    int confirmChange(const QString &question);

    void printJson(const QJsonObject &object);

private:
    const Options &m_options;
    Console &m_console;
    TesterSession &m_session;
};
