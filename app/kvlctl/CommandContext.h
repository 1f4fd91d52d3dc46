#pragma once

#include "app/kvlctl/Colours.h"
#include "app/kvlctl/Console.h"
#include "app/kvlctl/ExitCode.h"
#include "app/kvlctl/Options.h"
#include "fleet/FileSet.h"
#include "tester/Failure.h"
#include "tester/TesterLink.h"
#include "tester/TesterSession.h"

#include <QJsonObject>

#include <optional>

class HidBackend;

// What every command works with: its options, the terminal and the tester,
// and the ways a command ends in an error (each throws CommandFailure).
class CommandContext
{
public:
    CommandContext(const Options &options, Console &console, HidBackend *backend,
                   TesterSession &session);

    const Options &options() const { return m_options; }
    Console &console() { return m_console; }
    HidBackend *backend() const { return m_backend; }
    TesterSession &session() { return m_session; }
    TesterLink &link() { return m_session.link(); }

    // Holds the tester (the one --device names by its path or serial number),
    // or fails saying why.
    void holdTester();
    // Holds the plugged-in tester with this serial number: Held, NoSuchDevice
    // when none has it, or why one that may have it could not be asked (InUse
    // when another program held it for longer than kSerialWaitMs), with the
    // paths of those in `refused`.
    HoldResult holdBySerial(const QString &serial, QStringList *refused);

    // The failure for `result` of a hold of `device` by path or serial number.
    CommandFailure serialHoldFailure(HoldResult result, const QString &device,
                                     const QStringList &refused);

    static constexpr int kSerialWaitMs = 5000;
    static constexpr int kSerialRetryMs = 20;

    [[noreturn]] void fail(ExitCode code, const QString &message);
    // With its exit code and words, and `more` after them.
    [[noreturn]] void fail(const Failure &failure, const QString &more = QString());
    // A failure of the tester layer fails the command; nothing failed, nothing happens.
    void check(const Failure &failure);
    // An exchange with the tester that went wrong fails the command.
    void check(TesterLink::Error error) { check(Failure::of(error)); }
    // Before a change to the tester: --yes, or a "y" on a terminal.
    void confirmChange(const QString &question);

    void printJson(QJsonObject object); // with the format version
    // A line that tells what was done, not what was asked for: dropped by --quiet.
    void say(const QString &line);
    // A note on standard error that is no failure: dropped by --quiet.
    void note(const QString &line);
    // "[3/9] text" on a terminal, for the tester layer's long operations; none with --quiet.
    Progress progress();

    // Colour for standard output and for standard error, as --color and the terminal say.
    const Colours &outputColours() const { return m_outputColours; }
    const Colours &errorColours() const { return m_errorColours; }

private:
    const Options &m_options;
    Console &m_console;
    HidBackend *m_backend = nullptr;
    TesterSession &m_session;
    Colours m_outputColours;
    Colours m_errorColours;
    std::optional<CommandFailure> m_serialRefusal; // holdBySerial's refusal that is no wait
};

// The one place where a failure of the tester layer becomes kvlctl's exit code.
ExitCode exitCodeOf(const Failure &failure);
// That exit code, and the failure's words.
CommandFailure commandFailure(const Failure &failure);

// The exit code and words for a tester that `session` could not hold at `path`.
CommandFailure holdFailure(HoldResult result, TesterSession &session, const QString &path);
