/*
 * Joins the device list, the link and the sync code into the operations a front end calls. A hold
 * checks a tester out of m_controller into m_device and then gives it to m_link; release() goes
 * the opposite way. Reads, sends, backups and sync runs all go through m_link, so a tester has to
 * be held first. Comparing, syncing and restoring take a folder's files as a FileSet and report
 * trouble in the result's failure.
 */
#include "tester/TesterSession.h"

#include "tester/ReportProtocol.h"

TesterSession::TesterSession(HidBackend *backend) : m_controller(backend) {}

TesterSession::~TesterSession()
{
    // Done in the body, while the controller and the link both still exist, so that the device can
    // be checked in.
    release();
}

bool TesterSession::isTester(const HidDevice *device)
{
    return device && device->vendorId() == TesterLink::VendorId &&
           device->productId() == TesterLink::ProductId;
}

QStringList TesterSession::testerPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_controller.count(); ++i) {
        const HidDevice *device = m_controller.device(i);
        // The controller can still list a device that was unplugged; such a path must not be
        // offered.
        if (device->isPluggedIn() && isTester(device))
            paths << device->path();
    }
    return paths;
}

HoldResult TesterSession::hold(const QString &path)
{
    // The current tester goes first, so after a refused hold nothing is held, not even the earlier
    // one.
    release();
    const QStringList paths = testerPaths();
    if (paths.isEmpty())
        return HoldResult::NoTester;
    if (!path.isEmpty() && !paths.contains(path))
        return HoldResult::NoSuchDevice;
    // Without a path the choice must be clear: one tester is taken, two are refused rather than
    // picking the first.
    if (path.isEmpty() && paths.size() > 1)
        return HoldResult::Several;
    if (!m_controller.checkOut(m_device, TesterLink::VendorId, TesterLink::ProductId,
                               path.isEmpty() ? paths.constFirst() : path))
        return HoldResult::Failed;
    const HoldResult result = m_link.hold(m_device);
    // The link refused the device, but it is still checked out and has to go back to the
    // controller.
    if (result != HoldResult::Held)
        m_controller.checkIn(m_device);
    return result;
}

HoldResult TesterSession::hold(HidDevice *device)
{
    release();
    // The reported device itself: a first tester that cannot be used must not
    // stand in the way of a second at another path.
    if (!device || !m_controller.checkOut(m_device, TesterLink::VendorId, TesterLink::ProductId,
                                          device->path()))
        return HoldResult::Failed;
    const HoldResult result = m_link.hold(m_device);
    if (result != HoldResult::Held)
        m_controller.checkIn(m_device);
    return result;
}

void TesterSession::release()
{
    // The link lets go before the check-in, so it does not keep a pointer to a device that has
    // been handed back.
    if (m_link.isConnected())
        m_device = m_link.release();
    if (m_device)
        m_controller.checkIn(m_device);
}

TesterLink::TextReply TesterSession::readStored(FileKind kind, SlotNumber slot)
{
    return m_link.readFile(kind, slot);
}

TesterLink::TextReply TesterSession::selectProduct(SlotNumber slot)
{
    return m_link.selectSlot(slot);
}

TesterLink::Error TesterSession::ping()
{
    // Reads the key file as a round trip and drops its text. A silent tester holds the caller for
    // up to the 3000 ms reply timeout.
    return m_link.readFile(FileKind::Key).error;
}

TesterSession::Sent TesterSession::send(const FileText &file, bool engineeringMode,
                                        const std::function<bool()> &confirm)
{
    Sent sent;
    // The check comes before the question, so the user is not asked about a file that would be
    // refused. An empty confirm sends without asking. The caller should look at check and declined
    // before error, which is set only once a write was tried.
    sent.check = checkSend(file, engineeringMode, m_link);
    if (!sent.check.ok())
        return sent;
    if (confirm && !confirm()) {
        sent.declined = true;
        return sent;
    }
    // The dereference needs file.kind to be set, so checkSend() must not pass a file without a
    // kind.
    sent.error = m_link.writeFile(*file.kind, file.bytes);
    return sent;
}

QByteArray TesterSession::asStored(const QByteArray &bytes)
{
    return ReportProtocol::asReadBack(bytes);
}

BackupResult TesterSession::backUp(const QString &target, const BackupOptions &options,
                                   const Progress &progress, const CancelCheck &cancelled)
{
    return backupTester(m_link, target, options, progress, cancelled);
}

TesterSession::Comparison TesterSession::compareWith(const FileSet &folder, bool engineering,
                                                     const Progress &progress,
                                                     const CancelCheck &cancelled)
{
    Comparison result;
    result.tester =
        TesterFiles::read(m_link, comparedKinds(folder, engineering), progress, cancelled);
    // Cancelling is tested before the error, so a run the user ended is reported as such. In this
    // and the next two cases entries and counted stay empty, while result.tester keeps what the
    // read returned.
    if (result.tester.cancelled) {
        result.failure = Failure::of(Failure::What::Stopped, QString());
        result.failure.cancelled = true;
        return result;
    }
    if (result.tester.error != TesterLink::Error::None) {
        result.failure = Failure::of(result.tester.error);
        return result;
    }
    // Slot numbers start at 1 here, so 0 means that no such slot was found.
    if (result.tester.emptyProductSlot) {
        result.failure = Failure::of(Failure::What::EmptySlot,
                                     QStringLiteral("Slot %1 did not read as a product file.")
                                         .arg(result.tester.emptyProductSlot));
        return result;
    }
    result.entries = compareSets(result.tester.set, folder, {engineering});
    // The same rules as the check that ends a sync with prune.
    LineRules rules;
    // An empty refusal text means that the folder's identity is accepted for this tester's serial
    // number.
    rules.identity =
        identityRefusal(folder, result.tester.state.identity.serialNumber, engineering).isEmpty();
    // counted runs parallel to entries: the value at index 2 belongs to entry 2, so neither list
    // may be sorted or filtered alone. as_const keeps the loop from detaching the shared list.
    for (const FileComparison &entry : std::as_const(result.entries))
        result.counted << countsAgainst(entry, folder, rules);
    return result;
}

PipelineResult TesterSession::syncWith(const FileSet &folder, const QString &folderName,
                                       PipelineOptions options, const Progress &progress,
                                       const ConfirmPlan &confirm, const CancelCheck &cancelled)
{
    // options is a copy, so this overrides the source the caller set without changing the caller's
    // own object.
    options.source = SyncSource::Reference;
    return runSyncPipeline(m_link, folder, folderName, options, progress, confirm, cancelled);
}

PipelineResult TesterSession::restoreFrom(const FileSet &backup, const QString &folderName,
                                          PipelineOptions options, const Progress &progress,
                                          const ConfirmPlan &confirm, const CancelCheck &cancelled)
{
    // Refused before the pipeline starts, so nothing is exchanged with the tester and the result
    // holds only the failure.
    if (Failure refused = notABackup(backup, folderName); refused.failed()) {
        PipelineResult result;
        result.failure = std::move(refused);
        return result;
    }
    options.source = SyncSource::Backup;
    return runSyncPipeline(m_link, backup, folderName, options, progress, confirm, cancelled);
}
