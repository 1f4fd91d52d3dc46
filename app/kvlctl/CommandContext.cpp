#include "app/kvlctl/CommandContext.h"

#include <QJsonDocument>
#include <QJsonObject>

CommandContext::CommandContext(const Options &options, Console &console, HidBackend *backend,
                               TesterSession &session)
    : m_options(options), m_console(console), m_backend(backend), m_session(session)
{
}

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
    const HoldResult result = m_session.hold(device);
    if (result == HoldResult::NoSuchDevice && holdBySerial(device))
        return;
    if (result != HoldResult::Held)
        throw holdFailure(result, m_session, device);
}

bool CommandContext::holdBySerial(const QString &serial)
{
    // --device is no path of a tester: it may be a serial number. Each tester
    // is asked for its own, and one held by another program is left alone.
    for (const QString &path : m_session.testerPaths()) {
        if (m_session.hold(path) != HoldResult::Held)
            continue;
        const TesterLink::Identity identity = link().readIdentity();
        if (identity.error == TesterLink::Error::None && identity.serialNumber == serial)
            return true;
        m_session.release();
    }
    return false;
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

Progress CommandContext::progress()
{
    return
        [this](int step, int steps, const QString &what) { m_console.progress(step, steps, what); };
}
