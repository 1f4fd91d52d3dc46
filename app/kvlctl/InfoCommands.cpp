// devices, info and slots: what is plugged in and what it holds.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/TesterText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

// Holds each tester in turn, asks who it is and releases it. Trouble with one tester is noted in
// its entry and the loop goes on, so the others are still listed; the exit status is settled only
// after the list is out. A tester that another program is using does not by itself make the
// command fail.
ExitCode runDevices(CommandContext &context)
{
    TesterSession &session = context.session();
    QStringList paths = session.testerPaths();
    const QString &only = context.options().device;
    // --device names a path, or else a serial number that each tester is asked for.
    if (!only.isEmpty() && !paths.contains(only)) {
        QStringList refused;
        // On success this leaves the tester held. On failure, refused goes into the message built
        // from the result.
        const HoldResult bySerial = context.holdBySerial(only, &refused);
        if (bySerial != HoldResult::Held)
            throw context.serialHoldFailure(bySerial, only, refused);
        // Narrowed to the tester already held, so the loop makes one pass and does not try to hold
        // it a second time.
        paths = QStringList{session.device()->path()};
    } else if (!only.isEmpty()) {
        paths = QStringList{only};
    }

    ExitCode result = ExitCode::Done;
    // The first tester this user may not open, and why.
    std::optional<Failure> denied;
    QJsonArray devices;
    for (const QString &path : paths) {
        QJsonObject device{{QStringLiteral("path"), path}};
        QString line = path;
        // The tester found by its serial number is held already.
        switch (session.isHeld() ? HoldResult::Held : session.hold(path)) {
        case HoldResult::Held: {
            const TesterLink::Identity identity = session.link().readIdentity();
            // The break below leaves only the switch, so a tester that gives no answer is still
            // released and listed.
            if (identity.error != TesterLink::Error::None) {
                result = ExitCode::Failed;
                device.insert(QStringLiteral("status"), QStringLiteral("no-answer"));
                device.insert(QStringLiteral("error"), Failure::of(identity.error).describe());
                line += QStringLiteral("  (") + Failure::of(identity.error).describe() +
                        QLatin1Char(')');
                break;
            }
            device.insert(QStringLiteral("status"), QStringLiteral("ok"));
            device.insert(QStringLiteral("serialNumber"), identity.serialNumber);
            device.insert(QStringLiteral("model"), identity.model);
            line += QStringLiteral("  ") + identity.serialNumber + QStringLiteral("  ") +
                    identity.model;
            break;
        }
        case HoldResult::InUse:
            device.insert(QStringLiteral("status"), QStringLiteral("in-use"));
            device.insert(QStringLiteral("inUse"), true);
            line += QStringLiteral("  (in use by another program)");
            break;
        case HoldResult::LockFailed: {
            const QString why =
                QStringLiteral("could not be locked: ") + session.link().lockFailure();
            device.insert(QStringLiteral("status"), QStringLiteral("lock-failed"));
            device.insert(QStringLiteral("error"), why);
            line += QStringLiteral("  (") + why + QLatin1Char(')');
            break;
        }
        case HoldResult::NoPermission:
            // Said in full once, after the list; the line stays one line.
            result = ExitCode::Failed;
            // Only the first denial is kept for the explanation at the end. It uses the facts the
            // link gathered about access when there are some, and otherwise just the hold result
            // and the path.
            if (!denied) {
                const std::optional<DeviceAccessFacts> &access = session.link().accessFacts();
                denied =
                    access ? Failure::denied(*access) : Failure::of(HoldResult::NoPermission, path);
            }
            device.insert(QStringLiteral("status"), QStringLiteral("permission-denied"));
            device.insert(QStringLiteral("error"), QStringLiteral("permission denied"));
            line += QStringLiteral("  (permission denied)");
            break;
        default:
            device.insert(QStringLiteral("status"), QStringLiteral("cannot-open"));
            device.insert(QStringLiteral("error"), QStringLiteral("could not be opened"));
            line += QStringLiteral("  (could not be opened)");
            break;
        }
        // Reached on every way out of the switch. The next pass depends on it: were a tester still
        // held, isHeld() would skip hold(path) and the old tester's identity would be listed under
        // the new path.
        session.release();
        devices.append(device);
        // Text appears tester by tester as each one answers, while JSON has to wait until the
        // array is complete.
        if (!context.options().json)
            context.console().print(line);
    }
    // Printed ahead of the failures below, so a script gets the full list on standard output even
    // when the exit status is not Done.
    if (context.options().json)
        context.printJson({{QStringLiteral("devices"), devices}});
    // No tester plugged in is an empty list, as other device listers give; a
    // tester asked for by --device that is not there is a failure to say.
    if (devices.isEmpty() && !only.isEmpty())
        throw holdFailure(HoldResult::NoSuchDevice, session, only);
    // Comes before the general failure below because it can say why. Whenever denied is set,
    // result is already Failed.
    if (denied)
        context.fail(result, QStringLiteral("Not every KVL could be read.\n") + denied->describe());
    if (result != ExitCode::Done)
        context.fail(result, QStringLiteral("Not every KVL could be read."));
    return result;
}

// Holds the one tester the options pick and reads its whole state. The error is checked before
// anything is printed, so a failed read does not leave half a summary on standard output.
ExitCode runInfo(CommandContext &context)
{
    context.holdTester();
    const TesterState state = TesterState::read(context.link());
    context.check(state.error);
    if (context.options().json)
        context.printJson(summaryJson(state));
    else
        context.console().print(summaryLines(state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}

// Reads only the slot listing, not the full state that info reads. The other fields of state stay
// as they were built, so the functions that format the slots can count on nothing but the listing.
ExitCode runSlots(CommandContext &context)
{
    context.holdTester();
    TesterState state;
    state.listing = context.link().listSlots();
    context.check(state.listing.error);
    if (context.options().json) {
        context.printJson(slotsJson(state));
    } else {
        for (const QString &line : slotLines(state))
            context.console().print(line);
    }
    return ExitCode::Done;
}
