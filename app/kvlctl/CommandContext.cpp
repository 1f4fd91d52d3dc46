#include "app/kvlctl/CommandContext.h"

#include <QJsonDocument>
#include <QJsonObject>

CommandContext::CommandContext(const Options &options, Console &console, HidBackend *backend,
                               TesterSession &session)
    : m_options(options), m_console(console), m_backend(backend), m_session(session)
{
}

CommandFailure holdFailure(HoldResult result, TesterSession &session, const QString &path)
{
    switch (result) {
    case HoldResult::NoTester:
        return {ExitCode::NoTester, describe(result)};
    case HoldResult::NoSuchDevice: // --device is a path or a serial number
        return {
            ExitCode::NoTester,
            QStringLiteral("No KVL is plugged in at %1, nor with that serial number.").arg(path)};
    case HoldResult::Several:
        return {ExitCode::Usage,
                QStringLiteral(
                    "Several KVLs are plugged in; choose one with --device PATH or SERIAL:\n  ") +
                    session.testerPaths().join(QStringLiteral("\n  "))};
    case HoldResult::InUse:
        return {ExitCode::InUse, describe(result)};
    case HoldResult::LockFailed:
        return {ExitCode::Failed, describe(result, session.link().lockFailure())};
    case HoldResult::NoPermission:
        // Without a path there was one tester only, the one refused.
        return {ExitCode::Failed,
                describe(result, path.isEmpty() ? session.testerPaths().value(0) : path)};
    case HoldResult::Held:
    case HoldResult::ReportsTooShort:
    case HoldResult::Gone:
    case HoldResult::Failed:
        break;
    }
    return {ExitCode::Failed, describe(result)};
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

void CommandContext::check(TesterLink::Error error)
{
    if (error != TesterLink::Error::None)
        fail(ExitCode::Failed, TesterLink::describe(error));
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
