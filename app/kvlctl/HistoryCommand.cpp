// history REPO [SERIAL]: the changes a git history holds, one line each.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "fleet/History.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

ExitCode runHistory(CommandContext &context)
{
    const Options &options = context.options();
    if (!QFileInfo::exists(options.argument))
        context.fail(ExitCode::Failed, QStringLiteral("%1 does not exist.").arg(options.argument));
    const Outcome<History> history = History::open(options.argument);
    if (!history)
        context.fail(history.failure());
    const QList<History::Change> changes = history->changes(options.serial);
    if (options.json) {
        QJsonArray array;
        for (const History::Change &change : changes)
            array.append(QJsonObject{{QStringLiteral("time"), change.time.toString(Qt::ISODate)},
                                     {QStringLiteral("station"), change.station},
                                     {QStringLiteral("serialNumber"), change.serialNumber},
                                     {QStringLiteral("model"), change.model},
                                     {QStringLiteral("change"), change.what},
                                     {QStringLiteral("commit"), change.commit}});
        context.printJson({{QStringLiteral("changes"), array}});
        return ExitCode::Done;
    }
    for (const History::Change &change : changes)
        context.console().print(QStringLiteral("%1  %2  %3  %4")
                                    .arg(change.time.toString(Qt::ISODate), change.station,
                                         change.serialNumber, change.what));
    return ExitCode::Done;
}
