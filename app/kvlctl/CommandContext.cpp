#include "app/kvlctl/CommandContext.h"

#include <QJsonDocument>
#include <QJsonObject>

CommandContext::CommandContext(const Options &options, Console &console, TesterSession &session)
    : m_options(options), m_console(console), m_session(session)
{
}

int CommandContext::holdTester()
{
    const QString &path = m_options.devicePath;
    switch (m_session.hold(path)) {
    case TesterSession::Outcome::Held:
        return Done;
    case TesterSession::Outcome::NoTester:
        return fail(NoTester, QStringLiteral("No KVL is plugged in."));
    case TesterSession::Outcome::NoSuchDevice:
        return fail(NoTester, QStringLiteral("No KVL is plugged in at %1.").arg(path));
    case TesterSession::Outcome::Several:
        return fail(Usage, QStringLiteral(
                               "Several KVLs are plugged in; choose one with --device PATH:\n  ") +
                               m_session.testerPaths().join(QStringLiteral("\n  ")));
    case TesterSession::Outcome::InUse:
        return fail(Busy, QStringLiteral("The KVL is in use by another program."));
    case TesterSession::Outcome::LockFailed:
        return fail(Failed,
                    QStringLiteral("The KVL could not be locked against other programs, so it "
                                   "was not used: %1.")
                        .arg(m_session.link().lockFailure()));
    case TesterSession::Outcome::PermissionDenied:
        return fail(Failed, QStringLiteral("This user is not allowed to open the KVL. Install the "
                                           "udev rule 70-kvl-utility.rules (see the README), "
                                           "then plug the KVL in again."));
    case TesterSession::Outcome::Unusable:
        return fail(Failed, TesterLink::describe(TesterLink::Error::ReportTooShort));
    case TesterSession::Outcome::OpenFailed:
        break;
    }
    return fail(Failed, QStringLiteral("The KVL could not be opened."));
}

int CommandContext::fail(ExitCode code, const QString &message)
{
    m_console.error(message);
    return code;
}

int CommandContext::linkFailed(TesterLink::Error error)
{
    return fail(Failed, TesterLink::describe(error));
}

int CommandContext::confirmChange(const QString &question)
{
    if (m_options.yes)
        return Done;
    if (!m_console.inputIsTerminal())
        return fail(Usage, QStringLiteral("Standard input is not a terminal, so nobody can be "
                                          "asked; add --yes to go ahead."));
    if (!m_console.confirm(question))
        return fail(Failed, QStringLiteral("Nothing was changed."));
    return Done;
}

void CommandContext::printJson(const QJsonObject &object)
{
    m_console.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
