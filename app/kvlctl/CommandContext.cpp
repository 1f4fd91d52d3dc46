#include "app/kvlctl/CommandContext.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

CommandContext::CommandContext(const Options &options, Console &console, HidBackend *backend,
                               TesterSession &session)
    : m_options(options), m_console(console), m_backend(backend), m_session(session),
      m_outputColours(Colours::wanted(options.color, console.outputIsTerminal())),
      m_errorColours(Colours::wanted(options.color, console.errorIsTerminal()))
{
}

// Neither switch has a default, so a compiler that warns about unhandled enumerators points here
// when a value is added. Cases that only break end at the last return: a hold that gave LockFailed
// leaves both switches and exits with 1, while InUse returns 4 at once.
ExitCode exitCodeOf(const Failure &failure)
{
    switch (failure.what) {
    case Failure::What::None:
        return ExitCode::Done;
    case Failure::What::Hold:
        switch (failure.hold) {
        case HoldResult::NoTester:
        case HoldResult::NoSuchDevice:
            return ExitCode::NoTester;
        case HoldResult::Several: // --device must choose
            return ExitCode::Usage;
        case HoldResult::InUse:
            return ExitCode::InUse;
        case HoldResult::Held:
        case HoldResult::LockFailed:
        case HoldResult::NoPermission:
        case HoldResult::ReportsTooShort:
        case HoldResult::Gone:
        case HoldResult::Failed:
            break;
        }
        break;
    case Failure::What::NotInLine:
        return ExitCode::Differs;
    case Failure::What::Exchange:
    case Failure::What::Folder:
    case Failure::What::History:
    case Failure::What::EmptySlot:
    case Failure::What::OtherTester:
    case Failure::What::NoRoom:
    case Failure::What::TooLarge:
    case Failure::What::Declined:
    case Failure::What::Stopped:
        break;
    }
    return ExitCode::Failed;
}

CommandFailure commandFailure(const Failure &failure)
{
    return {exitCodeOf(failure), failure.describe()};
}

CommandFailure holdFailure(HoldResult result, TesterSession &session, const QString &path)
{
    QString detail;
    if (result == HoldResult::LockFailed)
        detail = session.link().lockFailure();
    else if (result == HoldResult::NoPermission)
        // Without a path there was one tester only, the one refused.
        detail = path.isEmpty() ? session.testerPaths().value(0) : path;
    const std::optional<DeviceAccessFacts> &access = session.link().accessFacts();
    CommandFailure failure =
        commandFailure(result == HoldResult::NoPermission && access ? Failure::denied(*access)
                                                                    : Failure::of(result, detail));
    // kvlctl's own words, where they name its option.
    if (result == HoldResult::NoSuchDevice) // --device is a path or a serial number
        failure.message =
            QStringLiteral("No KVL is plugged in at %1, nor with that serial number.").arg(path);
    else if (result == HoldResult::Several)
        failure.message =
            QStringLiteral(
                "Several KVLs are plugged in; choose one with --device PATH or SERIAL:\n  ") +
            session.testerPaths().join(QStringLiteral("\n  "));
    return failure;
}

void CommandContext::holdTester()
{
    const QString &device = m_options.device;
    HoldResult result = m_session.hold(device);
    QStringList refused;
    if (result == HoldResult::NoSuchDevice)
        result = holdBySerial(device, &refused);
    if (result != HoldResult::Held)
        throw serialHoldFailure(result, device, refused);
}

CommandFailure CommandContext::serialHoldFailure(HoldResult result, const QString &device,
                                                 const QStringList &refused)
{
    if (refused.isEmpty())
        return holdFailure(result, m_session, device);
    // A tester that could not be asked may be the one with that serial number.
    if (result != HoldResult::InUse && m_serialRefusal)
        return *m_serialRefusal;
    CommandFailure failure = holdFailure(result, m_session, refused.constFirst());
    if (result == HoldResult::InUse)
        failure.message = QStringLiteral("No free KVL has the serial number %1, and another "
                                         "program holds %2: it may be that one.")
                              .arg(device, refused.join(QStringLiteral(", ")));
    return failure;
}

HoldResult CommandContext::holdBySerial(const QString &serial, QStringList *refused)
{
    // --device is no path of a tester: it may be a serial number, which each
    // tester is asked for, so each is held in turn. One that another program
    // holds right then (as often as not another kvlctl asking the same) is
    // asked again once it is free, for a while; one that stays held, or that
    // cannot be held at all, may be the one, so it is never "not plugged in".
    HoldResult refusal = HoldResult::NoSuchDevice; // the first that is no wait
    m_serialRefusal.reset();
    QStringList paths = m_session.testerPaths();
    const QDeadlineTimer deadline(kSerialWaitMs);
    for (;;) {
        QStringList inUse;
        for (const QString &path : std::as_const(paths)) {
            const HoldResult held = m_session.hold(path);
            if (held == HoldResult::Held) {
                const TesterLink::Identity identity = link().readIdentity();
                if (identity.error == TesterLink::Error::None && identity.serialNumber == serial)
                    return HoldResult::Held;
                m_session.release();
            } else if (held == HoldResult::InUse) {
                inUse << path;
            } else if (held != HoldResult::NoSuchDevice && held != HoldResult::NoTester &&
                       held != HoldResult::Gone && refusal == HoldResult::NoSuchDevice) {
                refusal = held;
                *refused = QStringList{path};
                // In its words now: the next hold replaces what the link knows of it.
                m_serialRefusal = holdFailure(held, m_session, path);
            }
        }
        if (inUse.isEmpty() || deadline.hasExpired()) {
            if (refusal == HoldResult::NoSuchDevice && !inUse.isEmpty()) {
                refusal = HoldResult::InUse;
                *refused = inUse;
            }
            return refusal;
        }
        QThread::msleep(kSerialRetryMs);
        paths = inUse; // only those are asked again
    }
}

void CommandContext::fail(ExitCode code, const QString &message)
{
    throw CommandFailure{code, message};
}

void CommandContext::fail(const Failure &failure, const QString &more)
{
    CommandFailure command = commandFailure(failure);
    command.message += more;
    throw command;
}

void CommandContext::check(const Failure &failure)
{
    if (failure.failed())
        fail(failure);
}

void CommandContext::confirmChange(const QString &question)
{
    // Looked at before the terminal, so a script with redirected input can go ahead. Without --yes
    // such a script ends with Usage, and a declined question with Failed.
    if (m_options.yes)
        return;
    if (!m_console.inputIsTerminal())
        fail(ExitCode::Usage, QStringLiteral("Standard input is not a terminal, so nobody can be "
                                             "asked; add --yes to go ahead."));
    if (!m_console.confirm(question))
        fail(ExitCode::Failed, QStringLiteral("Nothing was changed."));
}

void CommandContext::printJson(QJsonObject object)
{
    object.insert(QStringLiteral("formatVersion"), Console::JsonFormatVersion);
    m_console.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void CommandContext::say(const QString &line)
{
    if (!m_options.quiet)
        m_console.print(line);
}

void CommandContext::note(const QString &line)
{
    if (!m_options.quiet)
        m_console.error(line);
}

Progress CommandContext::progress()
{
    if (m_options.quiet)
        return [](int, int, const QString &) {};
    return
        [this](int step, int steps, const QString &what) { m_console.progress(step, steps, what); };
}
