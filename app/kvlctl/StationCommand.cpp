// station init: this PC made a station of a shared history.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "fleet/StationSetup.h"

#include <QJsonArray>

// Hands the options to setUpStation and prints what it said, then the public key that still has to
// be added to the remote by hand.
ExitCode runStation(CommandContext &context)
{
    const Options &options = context.options();
    if (options.argument != QLatin1String("init"))
        context.fail(ExitCode::Usage,
                     QStringLiteral("\"station\" does \"init\" only: kvlctl station init --history "
                                    "URL [--name NAME]."));
    StationSetupRequest request;
    request.remote = options.history;
    request.name = options.stationName;
    // A scratch root and another user, for trying the set-up out of the way.
    request.root = qEnvironmentVariable("KVL_STATION_ROOT");
    // Unlike the root, which is passed on even when empty, the user is set only from a non-empty
    // variable; otherwise the request keeps its own default.
    if (const QString user = qEnvironmentVariable("KVL_STATION_USER"); !user.isEmpty())
        request.user = user;
    const StationSetupResult result = setUpStation(request);
    // Printed before the failure is checked, so the user sees how far the set-up came. With --json
    // the lines go into the object instead, which keeps standard output to one JSON value.
    for (const QString &line : result.said) {
        if (!options.json)
            context.console().print(line);
    }
    context.check(result.failure);
    if (options.json) {
        context.printJson({{QStringLiteral("history"), result.history},
                           {QStringLiteral("publicKey"), result.publicKey},
                           {QStringLiteral("said"), QJsonArray::fromStringList(result.said)}});
        return ExitCode::Done;
    }
    context.console().print(
        QStringLiteral("The station's ssh key; add it to the remote as a deploy key that may "
                       "push:\n%1")
            .arg(result.publicKey));
    return ExitCode::Done;
}
