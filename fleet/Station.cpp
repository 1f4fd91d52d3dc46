#include "fleet/Station.h"

#include "files/CreateFolders.h"
#include "files/SerialFolderName.h"
#include "fleet/Backup.h"
#include "fleet/StationFolders.h"
#include "fleet/SyncText.h"
#include "fleet/TesterWorkers.h"
#include "tester/TesterLink.h"
#include "tester/TesterSession.h"
#include "tester/TesterWatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

namespace {

// While another program holds a tester, look again this often.
constexpr int kInUseRetryMs = 1000;

} // namespace

// What one tester's worker found, for the event loop's thread.
struct Station::Handled
{
    QString path;
    HoldResult held = HoldResult::Failed;
    QString lockFailure;
    QString serial;
    std::optional<HistoryBackup> taken;
};

namespace {

StationEvent eventOf(const QString &device, const QString &serial, StationEvent::Step step,
                     StationEvent::Result result, const QString &message = QString())
{
    StationEvent event;
    event.device = device;
    event.serial = serial;
    event.step = step;
    event.result = result;
    event.message = message;
    return event;
}

StationEvent failureEvent(const QString &device, const QString &serial, StationEvent::Step step,
                          const Failure &failure, const QString &message)
{
    StationEvent event = eventOf(device, serial, step, StationEvent::Result::Failed, message);
    event.failure = failure;
    return event;
}

} // namespace

Station::Station(TesterSession &session, StationSettings settings, Sink sink)
    : m_session(session), m_settings(std::move(settings)), m_sink(std::move(sink))
{
    m_rescan.setSingleShot(true);
    QObject::connect(&m_rescan, &QTimer::timeout, &m_receiver, [this] { scan(); });
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_receiver, [this] { startPush(); });
}

Station::~Station()
{
    if (m_testers)
        m_testers->setOnLook({});
    // Their jobs and ends use this; normally all have ended already.
    if (m_workers)
        m_workers->stopAndWait(0);
    if (m_pushThread) {
        QObject::disconnect(m_pushThread, nullptr, &m_receiver, nullptr);
        m_pushThread->wait();
        delete m_pushThread;
    }
}

Failure Station::open()
{
    const StationFolders folders{m_settings.backupTo, m_settings.history, m_settings.reference};
    if (Failure wrong = folders.check(m_settings.underService); wrong.failed())
        return wrong;
    if (!m_settings.backupTo.isEmpty()) {
        if (const QString why = createFolders(m_settings.backupTo); !why.isEmpty())
            return Failure::of(
                Failure::What::Folder,
                QStringLiteral("Cannot create the folder %1: %2.").arg(m_settings.backupTo, why));
        if (Failure unusable = usableFolder(m_settings.backupTo, QStringLiteral("backup folder"));
            unusable.failed())
            return unusable;
    }
    if (!m_settings.history.isEmpty()) {
        Outcome<History> history = History::open(m_settings.history);
        if (!history)
            return history.failure();
        if (Failure unusable = usableFolder(history->root(), QStringLiteral("history"));
            unusable.failed())
            return unusable;
        m_historyForBackups = *history;
        m_recorder = std::make_unique<HistoryRecorder>(
            std::move(*history), m_settings.once ? RetryPolicy::oneShot() : RetryPolicy::station());
    }
    if (!m_settings.reference.isEmpty()) {
        // Read again for each tester; here only to refuse a wrong setting before the start.
        if (Failure unsafe =
                referenceProblem(m_settings.reference, m_settings.referenceGroupMayWrite);
            unsafe.failed())
            return unsafe;
        if (Outcome<FileSet> reference = readFolder(m_settings.reference); !reference)
            return reference.failure();
    }
    return {};
}

QString Station::startText() const
{
    QStringList parts;
    if (!m_settings.backupTo.isEmpty())
        parts << QStringLiteral("backups into %1").arg(m_settings.backupTo);
    if (m_recorder) {
        // The remote as git names it, without a password or token it may hold.
        QString remote;
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), m_recorder->history().root(), QStringLiteral("ls-remote"),
                   QStringLiteral("--get-url")});
        if (git.waitForFinished(5000) && git.exitStatus() == QProcess::NormalExit &&
            git.exitCode() == 0) {
            const QString url = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
            remote = url.contains(QLatin1String("://"))
                         ? QUrl(url).toDisplayString(QUrl::RemoveUserInfo)
                         : url;
        }
        const QString &root = m_recorder->history().root();
        parts << (remote.isEmpty() ? QStringLiteral("history %1, with no remote").arg(root)
                                   : QStringLiteral("history %1, pushed to %2").arg(root, remote));
    }
    if (!m_settings.reference.isEmpty())
        parts << QStringLiteral("synced to %1%2")
                     .arg(m_settings.reference,
                          m_settings.prune ? QStringLiteral(", pruned") : QString());
    return parts.join(QStringLiteral("; ")) + QStringLiteral("; waiting for testers");
}

void Station::tellArrivals()
{
    const QStringList present = m_session.testerPaths();
    for (const QString &path : m_present) {
        if (!present.contains(path))
            // Said by the serial number that was read there, when one was.
            tell(eventOf(path, m_serials.take(path), StationEvent::Step::Leave,
                         StationEvent::Result::Ok));
    }
    for (const QString &path : present) {
        if (!m_present.contains(path))
            tell(eventOf(path, QString(), StationEvent::Step::Arrive, StationEvent::Result::Ok));
    }
    m_present = present;
}

void Station::start(std::function<void()> doneOnce)
{
    m_doneOnce = std::move(doneOnce);
    // A one-shot run says only what it did with each tester.
    if (!m_settings.once)
        tell(eventOf(QString(), QString(), StationEvent::Step::Start, StationEvent::Result::Ok,
                     startText()));
    m_testers = std::make_unique<TesterWatcher>(m_session);
    m_workers = std::make_unique<TesterWorkers>(m_session);
    // Raised once now, then whenever testers come or go and when a retry is due.
    m_testers->setOnLook([this] { lookSoon(); });
}

Failure Station::firstFailure() const
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    return m_firstFailure;
}

void Station::failed(const Failure &failure)
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    if (!m_firstFailure.failed())
        m_firstFailure = failure;
}

void Station::tell(StationEvent event)
{
    if (event.isFailure())
        failed(event.failure.failed() ? event.failure
                                      : Failure::of(Failure::What::Folder, event.message));
    const std::lock_guard<std::mutex> locked(m_mutex);
    if (m_sink)
        m_sink(event);
}

void Station::scan()
{
    if (!m_settings.once)
        tellArrivals();
    if (!(m_settings.once && m_scanned)) {
        for (HidDevice *device : m_testers->unhandledTesters()) {
            // Being handled; or plugged in again onto a node whose last tester is still
            // being let go: it is looked at again when that one is done.
            if (device->isCheckedOut() || m_workers->isWorking(device->path()))
                continue;
            m_sawTester = true;
            if (stopping())
                break;
            auto handled = std::make_shared<Handled>();
            handled->path = device->path();
            m_workers->start(
                device,
                [this, handled](TesterLink &link, HoldResult held) { work(link, held, *handled); },
                [this, handled](HidDevice *done) { this->done(done, *handled); });
        }
    }
    m_waiting = false;
    // once waits only for the testers its first look took: one that comes while they are
    // handled is left for the next run.
    if (!m_settings.once) {
        for (HidDevice *device : m_testers->unhandledTesters())
            m_waiting = m_waiting || !device->isCheckedOut();
    }
    m_scanned = true;
    if (m_settings.once && !m_waiting && m_workers->running() == 0) {
        if (m_doneOnce)
            m_doneOnce();
    } else if (!stopping() && m_waiting) {
        m_testers->retryIn(kInUseRetryMs);
    }
}

void Station::work(TesterLink &link, HoldResult held, Handled &handled)
{
    using Step = StationEvent::Step;
    handled.held = held;
    if (held != HoldResult::Held) {
        handled.lockFailure = link.lockFailure();
        return;
    }
    const QString &path = handled.path;
    const TesterLink::Identity identity = link.readIdentity();
    handled.serial = identity.serialNumber;
    const QString &serial = handled.serial;
    if (identity.error != TesterLink::Error::None) {
        const Failure failure = Failure::of(identity.error);
        tell(failureEvent(path, serial, Step::Hold, failure, failure.describe()));
        return;
    }
    // After a stop signal, the step under way is finished and no further one is taken.
    bool ok = true;
    if (!stopping() && !m_settings.backupTo.isEmpty())
        ok = backUp(link, path, serial);
    // The history records the tester as it is once the sync has read it back; a sync that the
    // tester did not take in full (its link failed) leaves nothing to record.
    Failure syncFailure;
    if (ok && !stopping() && !m_settings.reference.isEmpty())
        ok =
            sync(link, path, serial, &syncFailure) || (syncFailure.what != Failure::What::Stopped &&
                                                       syncFailure.what != Failure::What::Exchange);
    if (ok && !stopping() && m_recorder)
        handled.taken = backUpForHistory(link, path, serial);
}

void Station::done(HidDevice *device, Handled &handled)
{
    using Step = StationEvent::Step;
    const QString &path = handled.path;
    const HoldResult held = handled.held;
    if (held != HoldResult::Held) {
        const Failure failure =
            Failure::of(held, held == HoldResult::LockFailed     ? handled.lockFailure
                              : held == HoldResult::NoPermission ? path
                                                                 : QString());
        // A tester held elsewhere, or whose lock failed, is said once and tried
        // again; once does not wait.
        const bool retry = TesterWatcher::worthRetry(held) && !m_settings.once;
        if (!retry || m_testers->firstNotice(device, held)) {
            StationEvent event =
                failureEvent(path, QString(), Step::Hold, failure, failure.describe());
            if (held == HoldResult::InUse)
                event.result = StationEvent::Result::InUse;
            if (retry) {
                // Said, and not a failure of the run: it is tried again.
                const std::lock_guard<std::mutex> locked(m_mutex);
                if (m_sink)
                    m_sink(event);
            } else {
                tell(std::move(event));
            }
        }
        if (retry) {
            // Not before the pause: looked at again at once, it would be tried without end.
            if (!stopping())
                m_testers->retryIn(kInUseRetryMs);
            return;
        }
        m_testers->markHandled(device);
    } else {
        m_testers->markHandled(device);
        // A step that failed has said so; the release itself went well.
        tell(eventOf(path, handled.serial, Step::Release, StationEvent::Result::Ok));
        if (!handled.serial.isEmpty())
            m_serials.insert(path, handled.serial);
        // The tester is free before git works.
        if (handled.taken)
            addRecord(std::move(*handled.taken), path, handled.serial);
    }
    // The next look: testers that came meanwhile, and whether once is done.
    lookSoon();
}

std::optional<HistoryBackup> Station::backUpForHistory(TesterLink &link, const QString &path,
                                                       const QString &serial)
{
    using Step = StationEvent::Step;
    BackupOptions options{m_settings.engineering};
    options.expectedSerial = serial;
    HistoryBackup taken = backupForHistory(link, *m_historyForBackups, options);
    for (const QString &note : taken.backup.notes)
        tell(eventOf(path, serial, Step::Backup, StationEvent::Result::Note, note));
    if (!taken.ok()) {
        tell(failureEvent(path, serial, Step::History, taken.backup.failure,
                          taken.backup.failure.describe()));
        return std::nullopt;
    }
    return taken;
}

QString Station::reserveTarget(const QString &testerFolder)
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

void Station::releaseTarget(const QString &target)
{
    const std::lock_guard<std::mutex> locked(m_mutex);
    m_targets.remove(target);
}

bool Station::backUp(TesterLink &link, const QString &path, const QString &serial)
{
    using Step = StationEvent::Step;
    const QString testerFolder = QDir(m_settings.backupTo).filePath(serialFolderName(serial));
    // A link planted in the folder would take the backup out of it.
    if (Failure foreign = ownTesterFolder(testerFolder); foreign.failed()) {
        tell(failureEvent(path, serial, Step::Backup, foreign, foreign.describe()));
        return false;
    }
    const bool testerFolderWasThere = QFileInfo::exists(testerFolder);
    const QString target = reserveTarget(testerFolder);
    BackupOptions options{m_settings.engineering};
    // The folder is named by this serial number: a backup of another tester is no backup here.
    options.expectedSerial = serial;
    const BackupResult backup = backupTester(link, target, options);
    releaseTarget(target);
    for (const QString &note : backup.notes)
        tell(eventOf(path, serial, Step::Backup, StationEvent::Result::Note, note));
    if (!backup.ok()) {
        QString why = backup.failure.describe();
        // An unfinished backup never stays behind looking complete.
        if (backup.unfinishedRemoved)
            why += QStringLiteral(" The unfinished backup folder was removed.");
        // The tester's own folder goes too when this backup made it and it stayed empty.
        if (!testerFolderWasThere)
            QDir().rmdir(testerFolder);
        tell(failureEvent(path, serial, Step::Backup, backup.failure, why));
        return false;
    }
    StationEvent event = eventOf(path, serial, Step::Backup, StationEvent::Result::Ok);
    event.directory = backup.directory;
    tell(std::move(event));
    return true;
}

bool Station::sync(TesterLink &link, const QString &path, const QString &serial, Failure *failure)
{
    using Step = StationEvent::Step;
    // The reference as it is now: a file changed since the start counts, and one that can no
    // longer be read, or that others may now write, stops this tester's sync.
    Failure refused = referenceProblem(m_settings.reference, m_settings.referenceGroupMayWrite);
    auto run = std::make_shared<StationSync>();
    if (!refused.failed()) {
        Outcome<FileSet> reference = readFolder(m_settings.reference);
        if (reference)
            run->reference = std::move(*reference);
        else
            refused = reference.failure();
    }
    if (refused.failed()) {
        *failure = refused;
        tell(failureEvent(path, serial, Step::Sync, refused,
                          refused.describe() + QStringLiteral(" Nothing was sent.")));
        return false;
    }
    PipelineOptions options;
    options.source = SyncSource::Watch;
    options.prune = m_settings.prune;
    // The station never asks: the plan runs once every check has passed.
    run->result = runSyncPipeline(link, run->reference, m_settings.reference, options);
    const PipelineResult &result = run->result;
    for (const QString &note : notSentNotes(result))
        tell(eventOf(path, serial, Step::Sync, StationEvent::Result::Note, note));
    if (!result.ok()) {
        *failure = result.failure;
        StationEvent event =
            failureEvent(path, serial, Step::Sync, result.failure, result.failure.describe());
        event.sync = run;
        tell(std::move(event));
        return false;
    }
    StationEvent event = eventOf(path, serial, Step::Sync, StationEvent::Result::Ok);
    event.sent = int(result.plan.steps.size() - result.plan.productDeletes);
    event.deleted = int(result.plan.productDeletes);
    tell(std::move(event));
    return true;
}

void Station::addRecord(HistoryBackup taken, const QString &device, const QString &serial)
{
    m_records.append({std::move(taken), device, serial});
    recordWaiting();
}

void Station::recordWaiting()
{
    using Step = StationEvent::Step;
    // A record never waits for a push that is out: it moves only this station's ref, which the
    // push reads, and the next push carries what came meanwhile.
    while (!m_records.isEmpty()) {
        const Waiting entry = m_records.takeFirst();
        const Outcome<History::Recorded> recorded = m_recorder->record(entry.taken);
        if (!recorded) {
            tell(failureEvent(entry.device, entry.serial, Step::History, recorded.failure(),
                              recorded.failure().describe()));
            continue;
        }
        for (const QString &note : recorded->notes)
            tell(eventOf(entry.device, entry.serial, Step::History, StationEvent::Result::Note,
                         note));
        // A tester seen without a change still moves this station's sightings.
        m_unpushed = true;
        StationEvent event = eventOf(entry.device, entry.serial, Step::History,
                                     recorded->changed ? StationEvent::Result::Committed
                                                       : StationEvent::Result::Unchanged,
                                     recorded->summary);
        if (recorded->changed)
            event.commit = recorded->commit.left(10);
        tell(std::move(event));
    }
    startPush();
}

void Station::startPush()
{
    if (m_pushThread || !m_unpushed || m_retry.isActive() || m_finishing)
        return;
    m_unpushed = false;
    m_pushResult = std::make_shared<History::Pushed>();
    // A History of its own for the thread; its lock keeps other programs out while it pushes.
    m_pushThread = QThread::create([root = m_recorder->history().root(),
                                    policy = m_recorder->policy(), result = m_pushResult] {
        Outcome<History> history = History::open(root);
        if (!history) {
            result->state = History::Pushed::State::Failed;
            result->failure = history.failure();
            return;
        }
        *result = HistoryRecorder(std::move(*history), policy).publishOnce();
    });
    QObject::connect(m_pushThread, &QThread::finished, &m_receiver, [this] {
        delete m_pushThread;
        m_pushThread = nullptr;
        pushed(*m_pushResult);
    });
    m_pushThread->start();
}

void Station::pushed(const History::Pushed &result)
{
    using Step = StationEvent::Step;
    const QString root = m_recorder->history().root();
    for (const QString &note : result.notes)
        tell(eventOf(root, QString(), Step::Push, StationEvent::Result::Note, note));
    if (result.state == History::Pushed::State::Pushed) {
        m_pushFailures = 0;
        StationEvent event = eventOf(root, QString(), Step::Push, StationEvent::Result::Ok);
        event.upstream = result.upstream;
        tell(std::move(event));
    } else if (result.state == History::Pushed::State::Failed) {
        // At the end, a remote that just failed is not waited on again unless records made
        // since need it; they stay here for the next run.
        m_unpushed = !m_finishing;
        ++m_pushFailures;
        QString message = result.failure.describe();
        const int pause = m_finishing ? -1 : m_recorder->policy().pauseAfter(m_pushFailures, 0);
        if (pause >= 0) {
            message +=
                QStringLiteral(" Trying again in %1 s; the commits stay here.").arg(pause / 1000.0);
            m_retry.start(pause);
        } else {
            message += QStringLiteral(" The commits stay here, and the next push carries them.");
        }
        tell(failureEvent(root, QString(), Step::Push, result.failure, message));
    }
    recordWaiting();
}

void Station::finishHistory()
{
    if (!m_recorder)
        return;
    m_finishing = true;
    m_retry.stop();
    bool remoteFailed = false;
    if (m_pushThread) {
        // The event loop has ended: the push's end is taken here, not through it.
        QObject::disconnect(m_pushThread, nullptr, &m_receiver, nullptr);
        m_pushThread->wait();
        delete m_pushThread;
        m_pushThread = nullptr;
        remoteFailed = m_pushResult->state == History::Pushed::State::Failed;
        pushed(*m_pushResult);
    }
    recordWaiting();
    // A remote that has just failed is not waited on a second time, or a stop could outlast
    // the service's stop timeout: what was recorded since stays for the next push.
    if (!m_unpushed || remoteFailed)
        return;
    m_unpushed = false;
    // once is a one-shot run, and tries within its policy; a stopped station tries once.
    pushed(m_settings.once ? m_recorder->publish() : m_recorder->publishOnce());
}

bool Station::finish(int graceMs)
{
    if (m_testers)
        m_testers->setOnLook({});
    // After a stop signal: the testers still being handled end their step, and a
    // tester that does not is cut off at its next exchange.
    const bool ended = !m_workers || m_workers->stopAndWait(graceMs);
    finishHistory();
    return ended;
}
