// watch: the station over every tester that is plugged in, with its events as lines of text
// or JSON.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "files/StopSignal.h"
#include "fleet/Station.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

// After a stop signal, how long the testers being handled may take to end the step they are in.
constexpr int kStopGraceMs = 30 * 1000;

// The admin's consent in the station's settings that the group kvl may write the reference.
bool referenceGroupMayWrite()
{
    return qEnvironmentVariable("KVL_SYNC_GROUP_WRITABLE") == QLatin1String("yes");
}

// The service manager gives each run of a service this.
bool underService()
{
    return !qEnvironmentVariableIsEmpty("INVOCATION_ID");
}

// The event's failure in kvlctl's words: a sync's with what was done and what not.
QString failureMessage(const StationEvent &event, const QString &reference)
{
    if (event.step == StationEvent::Step::Sync && event.sync)
        return pipelineFailure(event.sync->result, QStringLiteral("sync"), reference,
                               ExitCode::Differs)
            .message;
    return event.message;
}

// One line of text, or one JSON object a line that another program follows as they come.
void printEvent(CommandContext &context, const StationEvent &event)
{
    using Result = StationEvent::Result;
    // --quiet keeps what went wrong; JSON is what was asked for, whole.
    if (context.options().quiet && !context.options().json && event.result != Result::Failed &&
        event.result != Result::InUse)
        return;
    const QString step = stationStepWord(event.step);
    const QString result = stationResultWord(event.result);
    QJsonObject details;
    switch (event.result) {
    case Result::Ok:
        if (event.step == StationEvent::Step::Backup)
            details.insert(QStringLiteral("directory"), event.directory);
        else if (event.step == StationEvent::Step::Sync)
            details = {{QStringLiteral("sent"), event.sent},
                       {QStringLiteral("deleted"), event.deleted}};
        else if (event.step == StationEvent::Step::Push)
            details.insert(QStringLiteral("upstream"), event.upstream);
        else if (event.step == StationEvent::Step::Start)
            details.insert(QStringLiteral("message"), event.message);
        break;
    case Result::Committed:
        details.insert(QStringLiteral("commit"), event.commit);
        [[fallthrough]];
    case Result::Unchanged:
    case Result::Note:
        details.insert(QStringLiteral("message"), event.message);
        break;
    case Result::Failed:
    case Result::InUse:
        details.insert(QStringLiteral("message"),
                       failureMessage(event, context.options().syncFrom));
        break;
    }
    if (context.options().json) {
        QJsonObject object{
            {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("device"), event.device},
            {QStringLiteral("serialNumber"), event.serial},
            {QStringLiteral("step"), step},
            {QStringLiteral("result"), QString(result).replace(QLatin1Char(' '), QLatin1Char('-'))},
            {QStringLiteral("formatVersion"), Console::JsonFormatVersion}};
        for (auto it = details.begin(); it != details.end(); ++it)
            object.insert(it.key(), it.value());
        context.console().write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        return;
    }
    const QString who = !event.serial.isEmpty()   ? event.serial
                        : !event.device.isEmpty() ? event.device
                                                  : QStringLiteral("watch");
    QString line = QStringLiteral("%1  %2  %3").arg(who, step, result);
    // A path or a message as it is; a count with its name ("sent 2").
    for (auto it = details.begin(); it != details.end(); ++it) {
        const bool named =
            it.key() != QLatin1String("directory") && it.key() != QLatin1String("message");
        line += QStringLiteral("  ") + (named ? it.key() + QLatin1Char(' ') : QString()) +
                it.value().toVariant().toString();
    }
    // One event, one line: what git said over several lines would read in the journal as
    // entries of their own, of no tester and no step.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    context.console().print(line.replace(lineBreaks, QStringLiteral("  ")));
}

} // namespace

ExitCode runWatch(CommandContext &context)
{
    const Options &options = context.options();
    StationSettings settings;
    settings.backupTo = options.backupTo;
    settings.history = options.history;
    settings.reference = options.syncFrom;
    settings.prune = options.prune;
    settings.engineering = options.engineering;
    settings.once = options.once;
    settings.referenceGroupMayWrite = referenceGroupMayWrite();
    settings.underService = underService();
    Station station(context.session(), settings,
                    [&context](const StationEvent &event) { printEvent(context, event); });
    // A wrong setting is not mended by starting again.
    if (const Failure wrong = station.open(); wrong.failed())
        context.fail(ExitCode::Usage, wrong.describe());

    // A stop request waits for the event loop, so it never interrupts an exchange: each tester
    // being handled ends the step it is in, and no new one is taken.
    StopSignal stopSignal;
    if (!stopSignal.isListening())
        context.fail(ExitCode::Failed, QStringLiteral("Cannot watch for Ctrl+C."));
    QObject::connect(&stopSignal, &StopSignal::stopRequested, [&station] {
        station.stop();
        QCoreApplication::quit();
    });

    station.start([] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (!station.finish(kStopGraceMs)) {
        context.console().error(QStringLiteral("A tester was not let go in time; watch ends."));
        std::fflush(nullptr);
        // A worker still runs: nothing it uses may be torn down under it.
        std::_Exit(int(ExitCode::Failed));
    }
    // once with nothing plugged in did nothing, and says so as every command does.
    if (options.once && station.foundNone())
        context.fail(Failure::of(HoldResult::NoTester));
    return options.once ? exitCodeOf(station.firstFailure()) : ExitCode::Done;
}
