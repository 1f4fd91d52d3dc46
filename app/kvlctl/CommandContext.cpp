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
    case HoldResult::NoSuchDevice:
        return {ExitCode::NoTester, describe(result, path)};
    case HoldResult::Several:
        return {ExitCode::Usage,
                QStringLiteral("Several KVLs are plugged in; choose one with --device PATH:\n  ") +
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
    const QString &path = m_options.devicePath;
    const HoldResult result = m_session.hold(path);
    if (result != HoldResult::Held)
        throw holdFailure(result, m_session, path);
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

void CommandContext::printJson(const QJsonObject &object)
{
    m_console.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

Progress CommandContext::progress()
{
    return
        [this](int step, int steps, const QString &what) { m_console.progress(step, steps, what); };
}
