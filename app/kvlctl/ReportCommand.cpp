// report --history REPO: the fleet as its history shows it, as text, HTML, CSV or JSON.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/SafeSave.h"
#include "fleet/FleetReport.h"

#include <QFileInfo>

#include <cstring>

ExitCode runReport(CommandContext &context)
{
    const Options &options = context.options();
    if (!QFileInfo::exists(options.history))
        context.fail(ExitCode::Failed, QStringLiteral("%1 does not exist.").arg(options.history));
    const Outcome<History> history = History::open(options.history);
    if (!history)
        context.fail(history.failure());
    int staleDays = 0;
    if (!options.staleDays.isEmpty()) {
        bool ok = false;
        staleDays = options.staleDays.toInt(&ok);
        if (!ok || staleDays < 1 || staleDays > 36500)
            context.fail(ExitCode::Usage, QStringLiteral("--stale takes a number of days from 1 "
                                                         "to 36500."));
    }
    const QString suffix = QFileInfo(options.output).suffix().toLower();
    if (!options.output.isEmpty() && suffix != QLatin1String("html") &&
        suffix != QLatin1String("htm") && suffix != QLatin1String("csv") &&
        suffix != QLatin1String("json"))
        context.fail(ExitCode::Usage, QStringLiteral("-o names a .html, .csv or .json file."));

    const Outcome<FleetReport> report =
        FleetReport::make(*history, options.reference, staleDays, QDateTime::currentDateTimeUtc());
    if (!report)
        context.fail(report.failure());
    // Records of other stations that could not be read are passed over, never fatal.
    for (const QString &warning : report->warnings)
        context.console().error(warning);
    if (options.output.isEmpty()) {
        context.console().write(options.json ? report->toJson() : report->toText());
        return ExitCode::Done;
    }
    const QByteArray bytes = suffix == QLatin1String("csv")    ? report->toCsv()
                             : suffix == QLatin1String("json") ? report->toJson()
                                                               : report->toHtml();
    if (const SafeSave::Outcome saved = SafeSave::save(options.output, bytes); !saved.ok())
        context.fail(ExitCode::Failed,
                     QStringLiteral("Cannot write %1: %2")
                         .arg(options.output, QString::fromLocal8Bit(std::strerror(saved.error))));
    context.console().print(QStringLiteral("%1 testers: %2 in line, %3 drifted, %4 stale; "
                                           "written to %5")
                                .arg(report->rows.size())
                                .arg(report->count(FleetReport::Status::InLine))
                                .arg(report->count(FleetReport::Status::Drifted))
                                .arg(report->staleCount())
                                .arg(options.output));
    return ExitCode::Done;
}
