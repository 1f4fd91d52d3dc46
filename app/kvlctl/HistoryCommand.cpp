// history REPO [SERIAL] [-n N] [--since DATE]: the records a git history holds, one line each.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "fleet/History.h"
#include "fleet/HistoryCheckout.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

// Checks both filters before the history is opened, so a mistyped -n or --since ends as a usage
// error whatever state REPO is in. The records are then cut twice, first by date and then by
// number, and go out either as one JSON object or as lines of text.
ExitCode runHistory(CommandContext &context)
{
    const Options &options = context.options();
    // -1 stands for no limit. A typed number can't clash with it, as anything below 1 is refused.
    qsizetype count = -1;
    if (!options.count.isEmpty()) {
        bool ok = false;
        count = options.count.toLongLong(&ok);
        if (!ok || count < 1)
            context.fail(ExitCode::Usage, QStringLiteral("-n takes a number from 1 up."));
    }
    QDateTime since;
    if (!options.since.isEmpty()) {
        since = historyMoment(options.since);
        if (!since.isValid())
            context.fail(ExitCode::Usage,
                         QStringLiteral("--since takes an ISO 8601 date such as 2026-12-01 or "
                                        "2026-12-01T14:30."));
        // A date alone is the whole of that day.
        if (options.since.size() == 10)
            since = since.date().startOfDay();
        // Midnight above is local time, so the bound can fall on another UTC day: at UTC+2,
        // 2026-12-01 becomes 2026-11-30T22:00 UTC.
        since = since.toUTC();
    }
    if (!QFileInfo::exists(options.argument))
        context.fail(ExitCode::Failed, QStringLiteral("%1 does not exist.").arg(options.argument));
    const Outcome<History> history = History::open(options.argument);
    if (!history)
        context.fail(history.failure());
    QStringList warnings;
    QList<History::Change> changes = history->changes(options.serial, &warnings);
    for (const QString &warning : std::as_const(warnings))
        context.console().error(warning);
    // The loop stops at the first record older than the bound and drops everything from there on,
    // which is right only while the list runs from newest to oldest.
    if (since.isValid()) {
        qsizetype kept = 0;
        while (kept < changes.size() && changes.at(kept).time >= since)
            ++kept;
        changes.resize(kept);
    }
    // Applied after --since, so -n 5 with three records left by the date prints three.
    if (count >= 0 && changes.size() > count)
        changes.resize(count);
    if (options.json) {
        QJsonArray array;
        for (const History::Change &change : changes)
            array.append(
                QJsonObject{{QStringLiteral("time"), change.time.toString(Qt::ISODate)},
                            {QStringLiteral("station"), change.station},
                            {QStringLiteral("serialNumber"), change.serialNumber},
                            {QStringLiteral("model"), change.model},
                            {QStringLiteral("change"), change.what},
                            {QStringLiteral("changes"), historyDifferencesJson(change.differences)},
                            {QStringLiteral("commit"), change.commit}});
        context.printJson({{QStringLiteral("changes"), array},
                           {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}});
        return ExitCode::Done;
    }
    for (const History::Change &change : changes) {
        // The serial number as one line of text: a control character in it shows as "?".
        QString serial = change.serialNumber;
        // A line break in the serial number would split the record over two lines. The JSON above
        // keeps the serial number as it was recorded.
        for (QChar &c : serial) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char('?');
        }
        // One arg call fills all five places in a single pass, so a "%1" inside a recorded text is
        // printed as it stands. The commit is cut to 12 characters here and is whole in the JSON.
        context.console().print(QStringLiteral("%1  %2  %3  %4  %5")
                                    .arg(change.commit.left(12), change.time.toString(Qt::ISODate),
                                         change.station, serial, change.what));
    }
    return ExitCode::Done;
}
