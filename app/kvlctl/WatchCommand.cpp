// watch: every tester that is plugged in, backed up and/or synced, once per
// plug-in. Testers are handled one after another, in the order they are found.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/HistoryQueue.h"
#include "app/kvlctl/SyncWords.h"
#include "files/CreateFolders.h"
#include "files/SerialFolderName.h"
#include "tester/Backup.h"
#include "tester/HistoryBackup.h"
#include "tester/TesterWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// While another program holds a tester, look again this often.
constexpr int kInUseRetryMs = 1000;

class Watcher
{
public:
    Watcher(CommandContext &context, TesterWatcher &testers, std::optional<FileSet> reference,
            int signalFd)
        : m_context(context), m_testers(testers), m_reference(std::move(reference)),
          m_signalFd(signalFd)
    {
    }

    // --history: each backup is committed there, and pushed without holding up the next tester.
    void keepHistory(History history)
    {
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

    // Looks at the plugged-in testers and handles each one not handled since it
    // came: a tester plugged in again, even onto the same node, comes anew.
    void scan();
    ExitCode firstFailure() const { return m_firstFailure; }
    bool stopping() const { return m_stopping; }
    void stop() { m_stopping = true; }
    // With --once: true once every tester present at the start has been handled.
    bool doneOnce() const { return m_scanned && !m_waiting; }
    // With --once: the look found no tester at all.
    bool foundNone() const { return m_scanned && !m_sawTester; }
    // Testers held elsewhere or whose lock failed: only they need a look without a notice.
    bool waiting() const { return m_waiting; }

private:
    bool stopSignalled();
    void handle(HidDevice *device);
    bool backUp(const QString &path, const QString &serial);
    std::optional<HistoryBackup> backUpForHistory(const QString &path, const QString &serial);
    bool sync(const QString &path, const QString &serial);
    void event(const QString &path, const QString &serial, const QString &step,
               const QString &result, const QJsonObject &details = {});
    void failed(ExitCode code);

    CommandContext &m_context;
    TesterWatcher &m_testers; // which testers are handled in this plug-in
    std::optional<FileSet> m_reference;
    std::unique_ptr<HistoryQueue> m_history;
    int m_signalFd;
    bool m_waiting = false; // present, not handled yet (held elsewhere, or the lock failed)
    ExitCode m_firstFailure = ExitCode::Done;
    bool m_scanned = false;
    bool m_sawTester = false; // some look found a tester not handled before
    bool m_stopping = false;
};

void Watcher::failed(ExitCode code)
{
    if (m_firstFailure == ExitCode::Done)
        m_firstFailure = code;
}

void Watcher::event(const QString &path, const QString &serial, const QString &step,
                    const QString &result, const QJsonObject &details)
{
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
    // Nothing runs the event loop while testers are handled, so the list holds still.
    for (HidDevice *device : m_testers.unhandledTesters()) {
        m_sawTester = true;
        if (stopSignalled())
            break;
        handle(device);
    }
    m_waiting = !m_testers.unhandledTesters().isEmpty();
    m_scanned = true;
}

// The event loop reads a stop signal only once a scan is over; one that came
// while a tester was handled must still keep the next tester from being taken.
bool Watcher::stopSignalled()
{
    pollfd entry{m_signalFd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0)
        m_stopping = true;
    return m_stopping;
}

void Watcher::handle(HidDevice *device)
{
    const QString path = device->path();
    TesterSession &session = m_context.session();
    const HoldResult held = session.hold(device);
    if (held != HoldResult::Held) {
        const CommandFailure failure = holdFailure(held, session, path);
        // A tester held elsewhere, or whose lock failed, is said once and tried
        // again; --once does not wait.
        const bool retry = TesterWatcher::worthRetry(held) && !m_context.options().once;
        if (!retry || m_testers.firstNotice(device, held))
            event(path, QString(), QStringLiteral("hold"),
                  held == HoldResult::InUse ? QStringLiteral("in use") : QStringLiteral("failed"),
                  {{QStringLiteral("message"), failure.message}});
        if (retry)
            return;
        m_testers.markHandled(device);
        failed(failure.code);
        return;
    }
    m_testers.markHandled(device);
    const TesterLink::Identity identity = session.identity();
    const QString serial = identity.serialNumber;
    bool ok = identity.error == TesterLink::Error::None;
    if (!ok) {
        event(path, serial, QStringLiteral("hold"), QStringLiteral("failed"),
              {{QStringLiteral("message"), Failure::of(identity.error).describe()}});
        failed(ExitCode::Failed);
    }
    if (ok && !m_context.options().backupTo.isEmpty())
        ok = backUp(path, serial);
    std::optional<HistoryBackup> taken;
    if (ok && m_history) {
        taken = backUpForHistory(path, serial);
        ok = taken.has_value();
    }
    if (ok && m_reference)
        ok = sync(path, serial);
    session.release();
    // A step that failed has said so; the release itself went well.
    event(path, serial, QStringLiteral("release"), QStringLiteral("ok"));
    // The tester is free before git works: the state committed is the one backed up before
    // any sync.
    if (taken)
        m_history->add(std::move(*taken), path, serial);
}

std::optional<HistoryBackup> Watcher::backUpForHistory(const QString &path, const QString &serial)
{
    HistoryBackup taken = backupForHistory(m_context.session().link(), m_history->history(),
                                           {m_context.options().engineering});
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

bool Watcher::backUp(const QString &path, const QString &serial)
{
    // DIR/<serial>/<UTC time>/; a second backup in the same second gets "-2".
    const QString testerFolder =
        QDir(m_context.options().backupTo).filePath(serialFolderName(serial));
    const bool testerFolderWasThere = QFileInfo::exists(testerFolder);
    const QString base = QDir(testerFolder)
                             .filePath(QDateTime::currentDateTimeUtc().toString(
                                 QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    const BackupResult backup =
        backupTester(m_context.session().link(), target, {m_context.options().engineering});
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

bool Watcher::sync(const QString &path, const QString &serial)
{
    PipelineOptions options;
    options.source = SyncSource::Watch;
    // watch never asks: the plan runs once every check has passed.
    const PipelineResult result = runSyncPipeline(m_context.session().link(), *m_reference,
                                                  m_context.options().syncFrom, options);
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

    // SIGINT and SIGTERM arrive through a descriptor the event loop watches, so
    // they never interrupt an exchange: the tester being handled is finished first.
    // A shell that starts a job in the background may have set SIGINT to be
    // ignored; watch is stopped by it all the same.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0)
        context.fail(ExitCode::Failed, QStringLiteral("Cannot watch for Ctrl+C."));

    std::optional<History> history;
    if (!options.history.isEmpty()) {
        Outcome<History> opened = History::open(options.history);
        if (!opened)
            context.fail(opened.failure());
        history = std::move(*opened);
    }

    TesterWatcher testers(context.session());
    Watcher watcher(context, testers, std::move(reference), signalFd);
    if (history)
        watcher.keepHistory(std::move(*history));
    QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&watcher, signalFd] {
        signalfd_siginfo info;
        while (::read(signalFd, &info, sizeof info) == sizeof info) {
        }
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
    // Raised once now, then whenever testers come or go and when a retry is due.
    testers.setOnLook([&rescan] { rescan.start(0); });
    QCoreApplication::exec();
    testers.setOnLook({});
    watcher.finishHistory();
    ::close(signalFd);
    // --once with nothing plugged in did nothing, and says so as every command does.
    if (options.once && watcher.foundNone())
        context.fail(Failure::of(HoldResult::NoTester));
    return options.once ? watcher.firstFailure() : ExitCode::Done;
}
