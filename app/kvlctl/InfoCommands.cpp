// devices, info and slots: what is plugged in and what it holds.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/TesterState.h"

#include <QJsonArray>
#include <QJsonObject>

int runDevices(CommandContext &context)
{
    TesterSession &session = context.session();
    QStringList paths = session.testerPaths();
    const QString &only = context.options().devicePath;
    if (!only.isEmpty())
        paths = paths.contains(only) ? QStringList{only} : QStringList{};

    int result = Done;
    QJsonArray devices;
    for (const QString &path : paths) {
        QJsonObject device{{QStringLiteral("path"), path}};
        QString line = path;
        switch (session.hold(path)) {
        case TesterSession::Outcome::Held: {
            const TesterLink::Identity identity = session.link().readIdentity();
            if (identity.error != TesterLink::Error::None) {
                result = Failed;
                device.insert(QStringLiteral("error"), TesterLink::describe(identity.error));
                line +=
                    QStringLiteral("  (") + TesterLink::describe(identity.error) + QLatin1Char(')');
                break;
            }
            device.insert(QStringLiteral("serialNumber"), identity.serialNumber);
            device.insert(QStringLiteral("model"), identity.model);
            line += QStringLiteral("  ") + identity.serialNumber + QStringLiteral("  ") +
                    identity.model;
            break;
        }
        case TesterSession::Outcome::InUse:
            device.insert(QStringLiteral("inUse"), true);
            line += QStringLiteral("  (in use by another program)");
            break;
        case TesterSession::Outcome::LockFailed: {
            const QString why =
                QStringLiteral("could not be locked: ") + session.link().lockFailure();
            device.insert(QStringLiteral("error"), why);
            line += QStringLiteral("  (") + why + QLatin1Char(')');
            break;
        }
        default:
            device.insert(QStringLiteral("error"), QStringLiteral("could not be opened"));
            line += QStringLiteral("  (could not be opened)");
            break;
        }
        session.release();
        devices.append(device);
        if (!context.options().json)
            context.console().print(line);
    }
    if (context.options().json)
        context.printJson({{QStringLiteral("devices"), devices}});
    if (paths.isEmpty())
        return context.fail(
            NoTester, only.isEmpty() ? QStringLiteral("No KVL is plugged in.")
                                     : QStringLiteral("No KVL is plugged in at %1.").arg(only));
    if (result != Done)
        context.console().error(QStringLiteral("Not every KVL could be read."));
    return result;
}

int runInfo(CommandContext &context)
{
    if (const int held = context.holdTester(); held != Done)
        return held;
    const TesterState state = TesterState::read(context.link());
    if (state.error != TesterLink::Error::None)
        return context.linkFailed(state.error);
    if (context.options().json)
        context.printJson(state.summaryJson());
    else
        context.console().print(state.summaryLines().join(QLatin1Char('\n')));
    return Done;
}

int runSlots(CommandContext &context)
{
    if (const int held = context.holdTester(); held != Done)
        return held;
    const TesterLink::Listing listing = context.link().listSlots();
    if (listing.error != TesterLink::Error::None)
        return context.linkFailed(listing.error);
    TesterState state;
    state.listing = listing;
    if (context.options().json) {
        context.printJson(state.slotsJson());
    } else {
        for (const QString &line : state.slotLines())
            context.console().print(line);
    }
    return Done;
}
