// watch: every tester that is plugged in, backed up and/or synced, once per
// plug-in. Each tester is handled on a thread of its own, so that none waits on
// another's exchanges; lines of output, failures and history commits are taken
// one at a time.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "files/CreateFolders.h"
#include "files/SerialFolderName.h"
#include "files/StopSignal.h"
#include "fleet/Backup.h"
#include "fleet/HistoryBackup.h"
#include "fleet/HistoryQueue.h"
#include "fleet/TesterWorkers.h"
#include "tester/TesterWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace {

// While another program holds a tester, look again this often.
constexpr int kInUseRetryMs = 1000;
// After a stop signal, how long the testers being handled may take to end the step they are in.
constexpr int kStopGraceMs = 30 * 1000;

// What one tester's worker found, for the event loop's thread.
struct Handled
{
    QString path;
    HoldResult held = HoldResult::Failed;
    QString lockFailure;
    QString serial;
    std::optional<HistoryBackup> taken;
};

class Watcher
{
public:
    Watcher(CommandContext &context, TesterWatcher &testers, TesterWorkers &workers,
            std::optional<FileSet> reference)
        : m_context(context), m_testers(testers), m_workers(workers),
          m_reference(std::move(reference))
    {
    }

    ~Watcher()
    {
        // Their jobs and ends use this; normally all have ended already.
        m_workers.stopAndWait(0);
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    // Run when a tester has been handled: the next look.
    void setOnDone(std::function<void()> lookAgain) { m_lookAgain = std::move(lookAgain); }

    // --history: each backup is committed there, and pushed without holding up the next tester.
    void keepHistory(History history)
    {
        // The workers' own copy, which nothing changes: they only ask where to write.
        m_historyForBackups = history;
        m_history = std::make_unique<HistoryQueue>(
            std::move(history),
            [this](const QString &path, const QString &serial, const QString &step,
                   const QString &result,
                   const QJsonObject &details) { event(path, serial, step, result, details); });
    }
    // At the end: what waits is committed and pushed.
    void finishHistory()
    {
        if (!m_history)
            return;
        m_history->finish();
        if (m_history->failed())
            failed(ExitCode::Failed);
    }

    // Looks at the plugged-in testers and starts a worker for each one not handled
    // since it came: a tester plugged in again, even onto the same node, comes anew.
    // With --once, only the first look takes testers.
    void scan();
    ExitCode firstFailure() const
    {
        const std::lock_guard<std::mutex> locked(m_mutex);
        return m_firstFailure;
    }
    bool stopping() const { return m_stopping.load(); }
    // The testers being handled end the step they are in and take no further one.
    void stop() { m_stopping = true; }
    // With --once: true once every tester present at the start has been handled.
    bool doneOnce() const { return m_scanned && !m_waiting && m_workers.running() == 0; }
    // With --once: the look found no tester at all.
    bool foundNone() const { return m_scanned && !m_sawTester; }
    // Testers held elsewhere or whose lock failed: only they need a look without a notice.
    bool waiting() const { return m_waiting; }

private:
    // On the tester's worker thread.
    void work(TesterLink &link, HoldResult held, Handled &handled);
    bool backUp(TesterLink &link, const QString &path, const QString &serial);
    std::optional<HistoryBackup> backUpForHistory(TesterLink &link, const QString &path,
                                                  const QString &serial);
    bool sync(TesterLink &link, const QString &path, const QString &serial);
    // On the event loop's thread, once the worker has let the tester go.
    void done(HidDevice *device, Handled &handled);

    // From any thread; each line is written whole.
    void event(const QString &path, const QString &serial, const QString &step,
               const QString &result, const QJsonObject &details = {});
    void failed(ExitCode code);
    // A backup folder of its own for this tester, taken until it is let go.
    QString reserveTarget(const QString &testerFolder);
    void releaseTarget(const QString &target);

    CommandContext &m_context;
    TesterWatcher &m_testers; // which testers are handled in this plug-in
    TesterWorkers &m_workers;
    const std::optional<FileSet> m_reference;
    std::optional<History> m_historyForBackups;
    std::unique_ptr<HistoryQueue> m_history;
    std::function<void()> m_lookAgain;
    bool m_waiting = false; // present, not handled yet (held elsewhere, or the lock failed)
    bool m_scanned = false;
    bool m_sawTester = false; // some look found a tester not handled before
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex; // the output, the first failure, the backup folders taken
    ExitCode m_firstFailure = ExitCode::Done;
    QSet<QString> m_targets;
};

void Watcher::failed(ExitCode code)
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    if (m_firstFailure == ExitCode::Done)
        m_firstFailure = code;
}

void Watcher::event(const QString &path, const QString &serial, const QString &step,
                    const QString &result, const QJsonObject &details)
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    if (m_context.options().json) {
        QJsonObject object{
            {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("device"), path},
            {QStringLiteral("serialNumber"), serial},
            {QStringLiteral("step"), step},
            {QStringLiteral("result"), QString(result).replace(QLatin1Char(' '), QLatin1Char('-'))},
            {QStringLiteral("formatVersion"), Console::JsonFormatVersion}};
        for (auto it = details.begin(); it != details.end(); ++it)
            object.insert(it.key(), it.value());
        // One line each, out at once: another program follows them as they come.
        m_context.console().write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        return;
    }
    QString line = QStringLiteral("%1  %2  %3").arg(serial.isEmpty() ? path : serial, step, result);
    // A path or a message as it is; a count with its name ("sent 2").
    for (auto it = details.begin(); it != details.end(); ++it) {
        const bool named =
            it.key() != QLatin1String("directory") && it.key() != QLatin1String("message");
        line += QStringLiteral("  ") + (named ? it.key() + QLatin1Char(' ') : QString()) +
                it.value().toVariant().toString();
    }
    m_context.console().print(line);
}

void Watcher::scan()
{
    if (!(m_context.options().once && m_scanned)) {
        for (HidDevice *device : m_testers.unhandledTesters()) {
            // Being handled; or plugged in again onto a node whose last tester is still
            // being let go: it is looked at again when that one is done.
            if (device->isCheckedOut() || m_workers.isWorking(device->path()))
                continue;
            m_sawTester = true;
            if (stopping())
                break;
            auto handled = std::make_shared<Handled>();
            handled->path = device->path();
            m_workers.start(
                device,
                [this, handled](TesterLink &link, HoldResult held) { work(link, held, *handled); },
                [this, handled](HidDevice *done) { this->done(done, *handled); });
        }
    }
    m_waiting = false;
    // --once waits only for the testers its first look took: one that comes while they are
    // handled is left for the next run.
    if (!m_context.options().once) {
        for (HidDevice *device : m_testers.unhandledTesters())
            m_waiting = m_waiting || !device->isCheckedOut();
    }
    m_scanned = true;
}

void Watcher::work(TesterLink &link, HoldResult held, Handled &handled)
{
    handled.held = held;
    if (held != HoldResult::Held) {
        handled.lockFailure = link.lockFailure();
        return;
    }
    const QString &path = handled.path;
    const TesterLink::Identity identity = link.readIdentity();
    handled.serial = identity.serialNumber;
    const QString &serial = handled.serial;
    bool ok = identity.error == TesterLink::Error::None;
    if (!ok) {
        event(path, serial, QStringLiteral("hold"), QStringLiteral("failed"),
              {{QStringLiteral("message"), Failure::of(identity.error).describe()}});
        failed(ExitCode::Failed);
    }
    // After a stop signal, the step under way is finished and no further one is taken.
    if (ok && !stopping() && !m_context.options().backupTo.isEmpty())
        ok = backUp(link, path, serial);
    if (ok && !stopping() && m_history) {
        handled.taken = backUpForHistory(link, path, serial);
        ok = handled.taken.has_value();
    }
    if (ok && !stopping() && m_reference)
        ok = sync(link, path, serial);
}

void Watcher::done(HidDevice *device, Handled &handled)
{
    const QString &path = handled.path;
    const HoldResult held = handled.held;
    if (held != HoldResult::Held) {
        const CommandFailure failure = held == HoldResult::LockFailed
                                           ? commandFailure(Failure::of(held, handled.lockFailure))
                                           : holdFailure(held, m_context.session(), path);
        // A tester held elsewhere, or whose lock failed, is said once and tried
        // again; --once does not wait.
        const bool retry = TesterWatcher::worthRetry(held) && !m_context.options().once;
        if (!retry || m_testers.firstNotice(device, held))
            event(path, QString(), QStringLiteral("hold"),
                  held == HoldResult::InUse ? QStringLiteral("in use") : QStringLiteral("failed"),
                  {{QStringLiteral("message"), failure.message}});
        if (retry) {
            // Not before the pause: looked at again at once, it would be tried without end.
            if (!stopping())
                m_testers.retryIn(kInUseRetryMs);
            return;
        }
        m_testers.markHandled(device);
        failed(failure.code);
    } else {
        m_testers.markHandled(device);
        // A step that failed has said so; the release itself went well.
        event(path, handled.serial, QStringLiteral("release"), QStringLiteral("ok"));
        // The tester is free before git works: the state committed is the one backed up
        // before any sync.
        if (handled.taken)
            m_history->add(std::move(*handled.taken), path, handled.serial);
    }
    // The next look: testers that came meanwhile, and whether --once is done.
    if (m_lookAgain)
        m_lookAgain();
}

std::optional<HistoryBackup> Watcher::backUpForHistory(TesterLink &link, const QString &path,
                                                       const QString &serial)
{
    HistoryBackup taken =
        backupForHistory(link, *m_historyForBackups, {m_context.options().engineering});
    for (const QString &note : taken.backup.notes)
        event(path, serial, QStringLiteral("backup"), QStringLiteral("note"),
              {{QStringLiteral("message"), note}});
    if (!taken.ok()) {
        const QString why = taken.backup.failure.describe();
        event(path, serial, QStringLiteral("history"), QStringLiteral("failed"),
              {{QStringLiteral("message"), why}});
        failed(ExitCode::Failed);
        return std::nullopt;
    }
    return taken;
}

QString Watcher::reserveTarget(const QString &testerFolder)
{
    // DIR/<serial>/<UTC time>/; a second backup in the same second gets "-2", also when
    // two testers that give the same serial number are backed up at once.
    const QString base = QDir(testerFolder)
                             .filePath(QDateTime::currentDateTimeUtc().toString(
                                 QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    const std::lock_guard<std::mutex> locked(m_mutex);
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || m_targets.contains(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    m_targets.insert(target);
    return target;
}

void Watcher::releaseTarget(const QString &target)
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    m_targets.remove(target);
}

bool Watcher::backUp(TesterLink &link, const QString &path, const QString &serial)
{
    const QString testerFolder =
        QDir(m_context.options().backupTo).filePath(serialFolderName(serial));
    const bool testerFolderWasThere = QFileInfo::exists(testerFolder);
    const QString target = reserveTarget(testerFolder);
    const BackupResult backup = backupTester(link, target, {m_context.options().engineering});
    releaseTarget(target);
    for (const QString &note : backup.notes)
        event(path, serial, QStringLiteral("backup"), QStringLiteral("note"),
              {{QStringLiteral("message"), note}});
    if (!backup.ok()) {
        QString why = backup.failure.describe();
        // An unfinished backup never stays behind looking complete.
        if (backup.unfinishedRemoved)
            why += QStringLiteral(" The unfinished backup folder was removed.");
        // The tester's own folder goes too when this backup made it and it stayed empty.
        if (!testerFolderWasThere)
            QDir().rmdir(testerFolder);
        event(path, serial, QStringLiteral("backup"), QStringLiteral("failed"),
              {{QStringLiteral("message"), why}});
        failed(ExitCode::Failed);
        return false;
    }
    event(path, serial, QStringLiteral("backup"), QStringLiteral("ok"),
          {{QStringLiteral("directory"), backup.directory}});
    return true;
}

bool Watcher::sync(TesterLink &link, const QString &path, const QString &serial)
{
    PipelineOptions options;
    options.source = SyncSource::Watch;
    // watch never asks: the plan runs once every check has passed.
    const PipelineResult result =
        runSyncPipeline(link, *m_reference, m_context.options().syncFrom, options);
    for (const QString &note : notSentNotes(result))
        event(path, serial, QStringLiteral("sync"), QStringLiteral("note"),
              {{QStringLiteral("message"), note}});
    if (!result.ok()) {
        const CommandFailure failure = pipelineFailure(
            result, QStringLiteral("sync"), m_context.options().syncFrom, ExitCode::Differs);
        event(path, serial, QStringLiteral("sync"), QStringLiteral("failed"),
              {{QStringLiteral("message"), failure.message}});
        failed(failure.code);
        return false;
    }
    event(path, serial, QStringLiteral("sync"), QStringLiteral("ok"),
          {{QStringLiteral("sent"), int(result.plan.steps.size() - result.plan.productDeletes)},
           {QStringLiteral("deleted"), result.plan.productDeletes}});
    return true;
}

} // namespace

ExitCode runWatch(CommandContext &context)
{
    const Options &options = context.options();
    std::optional<FileSet> reference;
    if (!options.syncFrom.isEmpty())
        reference = readReference(context, options.syncFrom);
    if (!options.backupTo.isEmpty()) {
        if (const QString why = createFolders(options.backupTo); !why.isEmpty())
            context.fail(
                ExitCode::Failed,
                QStringLiteral("Cannot create the folder %1: %2.").arg(options.backupTo, why));
    }

    // A stop request waits for the event loop, so it never interrupts an exchange: each tester
    // being handled ends the step it is in, and no new one is taken.
    StopSignal stopSignal;
    if (!stopSignal.isListening())
        context.fail(ExitCode::Failed, QStringLiteral("Cannot watch for Ctrl+C."));

    std::optional<History> history;
    if (!options.history.isEmpty()) {
        Outcome<History> opened = History::open(options.history);
        if (!opened)
            context.fail(opened.failure());
        history = std::move(*opened);
    }

    TesterWatcher testers(context.session());
    TesterWorkers workers(context.session());
    Watcher watcher(context, testers, workers, std::move(reference));
    if (history)
        watcher.keepHistory(std::move(*history));
    QObject::connect(&stopSignal, &StopSignal::stopRequested, [&watcher] {
        watcher.stop();
        QCoreApplication::quit();
    });
    QTimer rescan;
    rescan.setSingleShot(true);
    auto look = [&] {
        watcher.scan();
        if (options.once && watcher.doneOnce())
            QCoreApplication::quit();
        else if (!watcher.stopping() && watcher.waiting())
            testers.retryIn(kInUseRetryMs);
    };
    QObject::connect(&rescan, &QTimer::timeout, look);
    watcher.setOnDone([&rescan] { rescan.start(0); });
    // Raised once now, then whenever testers come or go and when a retry is due.
    testers.setOnLook([&rescan] { rescan.start(0); });
    QCoreApplication::exec();
    testers.setOnLook({});
    // After a stop signal: the testers still being handled end their step, and a
    // tester that does not is cut off at its next exchange.
    if (!workers.stopAndWait(kStopGraceMs)) {
        watcher.finishHistory();
        context.console().error(QStringLiteral("A tester was not let go in time; watch ends."));
        std::fflush(nullptr);
        // A worker still runs: nothing it uses may be torn down under it.
        std::_Exit(int(ExitCode::Failed));
    }
    watcher.finishHistory();
    // --once with nothing plugged in did nothing, and says so as every command does.
    if (options.once && watcher.foundNone())
        context.fail(Failure::of(HoldResult::NoTester));
    return options.once ? watcher.firstFailure() : ExitCode::Done;
}
