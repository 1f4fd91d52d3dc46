// report --history REPO: the fleet as its history shows it, as text, HTML, CSV or JSON.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/SafeSave.h"
#include "files/SystemError.h"
#include "fleet/FleetOverview.h"
#include "fleet/FleetReport.h"
#include "fleet/FleetReportFormat.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

// Settles the options first, then makes the report, formats it to bytes once and sends those bytes
// to standard output or a file. The code leans on context.fail() not returning: the history and
// the report are dereferenced right after their checks.
ExitCode runReport(CommandContext &context)
{
    const Options &options = context.options();
    if (!QFileInfo::exists(options.history))
        context.fail(ExitCode::Failed, QStringLiteral("%1 does not exist.").arg(options.history));
    const Outcome<History> history = History::open(options.history);
    if (!history)
        context.fail(history.failure());
    // 0 stands for no --stale. It cannot be typed, as the range starts at 1, so the report can
    // tell "not given" from a number of days.
    int staleDays = 0;
    if (!options.staleDays.isEmpty()) {
        bool ok = false;
        // toInt clears ok for text that is no number and for one too large for an int, so both end
        // in the same usage error as 0 or 36501.
        staleDays = options.staleDays.toInt(&ok);
        if (!ok || staleDays < 1 || staleDays > 36500)
            context.fail(ExitCode::Usage, QStringLiteral("--stale takes a number of days from 1 "
                                                         "to 36500."));
    }
    // "-" and no -o are standard output: text, unless --format or --json names another.
    const bool toStandardOutput = options.output.isEmpty() || options.output == QLatin1String("-");
    QString format = options.format;
    // Without --format the file's ending decides, in any case of letters: "fleet.HTM" gives "htm"
    // and so "html", "fleet.csv" gives "csv". A name with no ending gives an empty suffix and is
    // refused here, before any report is made.
    if (format.isEmpty() && !toStandardOutput) {
        const QString suffix = QFileInfo(options.output).suffix().toLower();
        format = suffix == QLatin1String("htm") ? QStringLiteral("html") : suffix;
        if (format != QLatin1String("html") && format != QLatin1String("csv") &&
            format != QLatin1String("json"))
            context.fail(ExitCode::Usage, QStringLiteral("-o names a .html, .csv or .json file, "
                                                         "or --format says which."));
    }
    // Reached with an empty format only for standard output. A format named by --format or by the
    // file's ending stands, and with a file --json then changes just the closing message.
    if (format.isEmpty() && options.json)
        format = QStringLiteral("json");

    const Outcome<FleetReport> report = FleetReport::make(*history, options.reference, staleDays);
    if (!report)
        context.fail(report.failure());
    // Records of other stations that could not be read are passed over, never fatal.
    for (const QString &warning : report->warnings)
        context.console().error(warning);
    // One time for the whole report: its ages, what is stale and the days of its chart.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Text is the fallback for whatever is not one of the three names, the empty format included.
    const QByteArray bytes =
        format == QLatin1String("csv")    ? FleetReportFormat::csv(*report, now)
        : format == QLatin1String("json") ? FleetReportFormat::json(*report, now)
        : format == QLatin1String("html") ? FleetReportFormat::html(*report, now)
                                          : FleetReportFormat::text(*report, now);
    // The formatted bytes are parsed back into an object because printJson takes one; the other
    // formats go out byte for byte.
    if (toStandardOutput && format == QLatin1String("json")) {
        // As every JSON object kvlctl prints, with its format version.
        context.printJson(QJsonDocument::fromJson(bytes).object());
        return ExitCode::Done;
    }
    if (toStandardOutput) {
        context.console().write(bytes);
        return ExitCode::Done;
    }
    // On a failed save the command ends here, so the counts below are printed only for a report
    // that was written.
    if (const SafeSave::Outcome saved = SafeSave::save(options.output, bytes); !saved.ok())
        context.fail(
            ExitCode::Failed,
            QStringLiteral("Cannot write %1: %2").arg(options.output, systemMessage(saved.error)));
    // Built with the same time as the bytes, so a tester that counts as stale in this message is
    // judged at the same moment as in the file.
    const FleetOverview overview(*report, now);
    if (options.json) {
        using Group = FleetOverview::Group;
        context.printJson({{QStringLiteral("file"), options.output},
                           {QStringLiteral("format"), format},
                           {QStringLiteral("testers"), int(report->rows.size())},
                           {QStringLiteral("inLine"), overview.count(Group::InLine)},
                           {QStringLiteral("drifted"), overview.count(Group::Drifted)},
                           {QStringLiteral("stale"), overview.count(Group::Stale)},
                           {QStringLiteral("unreadable"), overview.count(Group::Unreadable)}});
        return ExitCode::Done;
    }
    context.say(QStringLiteral("%1; written to %2")
                    .arg(FleetReportFormat::summary(overview), options.output));
    return ExitCode::Done;
}
