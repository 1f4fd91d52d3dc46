/*
 * Takes one folder and one tester through a fixed row of stages, each of which fills its part of a
 * single PipelineResult. A stage that cannot be built on sets `failure` and returns early, and
 * what the stages before it found stays in the result for the caller. The link's generation, taken
 * before the first read, is compared again before the writes and around the read-back that follows
 * them. The answer of identityRefusal(), or watch's own refusal, decides for the plan, the reasons
 * and the final comparison alike whether a tester's own files take part.
 */
#include "fleet/SyncPipeline.h"

#include "files/FileKinds.h"
#include "tester/SendCheck.h"

namespace {

QString emptySlotText(int slot)
{
    return QStringLiteral("Slot %1 is used but did not read as a product file.").arg(slot);
}

Failure failure(Failure::What what, const QString &detail)
{
    return Failure::of(what, detail);
}

// A failed exchange, as `what`.
Failure failure(Failure::What what, TesterLink::Error error)
{
    Failure result = Failure::of(error);
    // Only the category is replaced: the rest of what Failure::of() made of the link error stays
    // for the message.
    result.what = what;
    return result;
}

QString plural(int count, const QString &one, const QString &many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 free slots".
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

// Why a file of the folder is not sent, or empty when it is sent or left equal.
QString notSentReason(const SetFile &file, const QString &identityNo, SyncSource source)
{
    // The order decides which reason wins: a kind that is never sent gets this one even when it is
    // also a per-tester kind.
    if (sendRule(file.kind) == SendRule::Never)
        return QStringLiteral("the KVL never takes this kind of file");
    if (file.isProduct())
        return QStringLiteral("another file of the folder has its product name");
    if (fileKindInfo(file.kind).perTester) {
        if (source == SyncSource::Watch)
            return QStringLiteral("watch never sends a KVL's own files");
        return identityNo;
    }
    return QString();
}

} // namespace

Failure notABackup(const FileSet &folder, const QString &folderName)
{
    if (folder.backup)
        return {};
    return failure(Failure::What::Folder,
                   QStringLiteral("%1 has no manifest.json: it is no backup.").arg(folderName));
}

PipelineResult runSyncPipeline(TesterLink &link, const FileSet &folder, const QString &folderName,
                               const PipelineOptions &options, const Progress &progress,
                               const ConfirmPlan &confirm, const CancelCheck &cancelled)
{
    PipelineResult result;
    using Cause = Failure::What;

    // The folder first: a file that cannot be used stops it before the tester is asked.
    if (result.failure = folderProblem(folderName, folder); result.failure.failed())
        return result;

    // The key is read only where it could be sent.
    const QList<FileKind> kinds =
        comparedKinds(folder, options.engineering && options.source != SyncSource::Watch);
    // Planned, written and read back on one tester: another that takes its place is not it.
    const quint64 held = link.generation();
    result.before = TesterFiles::read(link, kinds, progress, cancelled);
    if (result.before.cancelled) {
        // Declined is also the cause when `confirm` says no. Only this path sets `cancelled`,
        // which tells the two apart.
        result.failure =
            failure(Cause::Declined, QStringLiteral("Cancelled. Nothing was changed."));
        result.failure.cancelled = true;
        return result;
    }
    if (result.before.error != TesterLink::Error::None) {
        result.failure = Failure::of(result.before.error);
        return result;
    }
    // A tester that is not read whole cannot be planned on.
    if (result.before.emptyProductSlot) {
        // Zero stands for no such slot; any other value is the slot number that the message shows.
        result.failure = failure(Cause::EmptySlot, emptySlotText(result.before.emptyProductSlot));
        return result;
    }
    const QString serial = result.before.state.identity.serialNumber;
    // The serial numbers are compared as they are, so two empty ones match. `anyTester` lifts only
    // this refusal: identityRefusal() below is still asked with the serial number just read.
    if (options.source == SyncSource::Backup && folder.backup &&
        folder.backup->serialNumber != serial && !options.anyTester) {
        auto which = [](const QString &number) {
            return number.isEmpty() ? QStringLiteral("a KVL without a serial number")
                                    : QStringLiteral("the KVL ") + number;
        };
        result.failure = failure(Cause::OtherTester,
                                 QStringLiteral("The backup is of %1, this one is %2.")
                                     .arg(which(folder.backup->serialNumber), which(serial)));
        return result;
    }

    // A tester's own files go only from its own backup, with engineering, never through watch.
    const QString identityNo = options.source == SyncSource::Watch
                                   ? QStringLiteral("watch never sends a KVL's own files")
                                   : identityRefusal(folder, serial, options.engineering);
    SyncOptions sync;
    // An empty refusal is the permission. Both flags rest on it and not on options.engineering,
    // because asking for engineering does not suffice for a folder that is refused on other
    // grounds.
    sync.engineering = identityNo.isEmpty();
    sync.sendIdentity = identityNo.isEmpty();
    sync.prune = options.prune;
    result.plan = planSync(result.before, folder, sync);
    // Asks again as if engineering were on. If the refusal then goes away, engineering was all
    // that was missing and the user can be told so; if it stays, the flag stays off and the reason
    // itself is shown.
    const bool onlyEngineeringLacks = !identityNo.isEmpty() && !options.engineering &&
                                      options.source != SyncSource::Watch &&
                                      identityRefusal(folder, serial, true).isEmpty();
    for (const SetFile *file : std::as_const(result.plan.notSent))
        result.notSent << NotSent{file, notSentReason(*file, identityNo, options.source),
                                  sendRule(file->kind) == SendRule::Never,
                                  onlyEngineeringLacks && fileKindInfo(file->kind).perTester};

    const SyncPlan &plan = result.plan;
    if (!plan.fits()) {
        // With 5 new products, 2 free slots, 1 product to delete and shortBy 2, a restore reads
        // "The backup holds 5 product files the KVL lacks, and the KVL has 2 free slots and 1
        // product to delete: 2 slots too few." The three texts go into one arg() call, so a "%2"
        // inside a folder name is not filled in.
        QString message =
            QStringLiteral("%1 holds %2 the KVL lacks, and the KVL has %3")
                .arg(options.source == SyncSource::Backup ? QStringLiteral("The backup")
                                                          : folderName,
                     plural(plan.newProducts, QStringLiteral("product file"),
                            QStringLiteral("product files")),
                     plural(plan.freeSlots, QStringLiteral("free slot"),
                            QStringLiteral("free slots")));
        if (plan.productDeletes > 0)
            message += QStringLiteral(" and %1 to delete")
                           .arg(plural(plan.productDeletes, QStringLiteral("product"),
                                       QStringLiteral("products")));
        message += QStringLiteral(": %1 too few.")
                       .arg(plural(plan.shortBy, QStringLiteral("slot"), QStringLiteral("slots")));
        result.failure = failure(Cause::NoRoom, message);
        return result;
    }
    // Every file the plan sends must be taken whole and come back whole, before
    // anything is deleted for it.
    for (const SyncStep &step : plan.steps) {
        if (step.action != SyncStep::Action::Send)
            continue;
        const int capacity = link.fileCapacity(step.file->kind);
        // A negative capacity turns the check off for that kind. The limit itself still fits: with
        // a capacity of 4096, a file of 4096 bytes passes and one of 4097 ends the run before any
        // write.
        if (capacity >= 0 && step.file->bytes().size() > capacity) {
            result.failure =
                failure(Cause::TooLarge, step.file->file + QStringLiteral(": ") +
                                             tooLargeWords(step.file->bytes().size(), capacity));
            return result;
        }
    }
    // A dry run returns here without a failure, so ok() is true while `ran` stays false; `before`,
    // `plan` and `notSent` are filled.
    if (options.dryRun)
        return result;

    if (!plan.writesNothing()) {
        // Without a `confirm` callback the run goes ahead.
        if (confirm && !confirm(result)) {
            result.failure = failure(Cause::Declined, QStringLiteral("Nothing was changed."));
            return result;
        }
        // The question may have waited long enough for the tester to be exchanged, and the plan's
        // slots were worked out for the first one.
        if (link.generation() != held) {
            result.failure = Failure::of(TesterLink::Error::NoTester);
            return result;
        }
        // Set before the first write, so it is true even when the run stops at its first step.
        result.ran = true;
        const SyncRun run = runSync(link, plan, progress, cancelled);
        // For now only the answered steps count as done. The read-back below raises this to all
        // written steps once it has succeeded.
        result.done = run.answered;
        result.written = run.done;
        if (!run.ok()) {
            result.failure = failure(Cause::Stopped, run.error);
            result.failure.cancelled = run.cancelled;
            // After a cancel the tester still answers: its read-back confirms the writes.
            if (!run.cancelled)
                return result;
        }
        // The tester does not answer a write: the read-back is its word that all arrived.
        result.after = link.generation() == held ? TesterFiles::read(link, kinds) : TesterFiles{};
        // Looked at again because the tester can change during the read itself. This also turns
        // the empty TesterFiles of the line above into an error, so that it is not compared as a
        // tester without files.
        if (link.generation() != held)
            result.after.error = TesterLink::Error::NoTester;
        if (result.after.error != TesterLink::Error::None) {
            // After a cancel the failure is already set and is kept: a read-back that fails as
            // well only leaves the written steps unconfirmed.
            if (!result.failure.failed()) {
                result.failure = failure(Cause::Stopped, result.after.error);
                result.failure.duringReadBack = true;
            }
            return result;
        }
        result.done = run.done;
        // A cancelled run ends here, uncompared, since the steps it left out would show up as
        // differences.
        if (result.failure.failed())
            return result;
    } else {
        // With nothing to write the tester is still read again, so the comparison rests on its
        // present content. An error keeps its own cause here instead of becoming Stopped, as no
        // step was run.
        result.after = TesterFiles::read(link, kinds);
        if (result.after.error != TesterLink::Error::None) {
            result.failure = Failure::of(result.after.error);
            return result;
        }
    }
    if (result.after.emptyProductSlot) {
        result.failure = failure(Cause::NotInLine, emptySlotText(result.after.emptyProductSlot));
        return result;
    }

    // The rules follow what the plan was allowed to do: a tester's own files count only if they
    // could be sent, and products found only on the tester count only if prune would have deleted
    // them.
    LineRules rules;
    rules.identity = identityNo.isEmpty();
    rules.productsOnlyOnTester = options.prune;
    // A restore leaves out what the tester never takes; a sync must say it differs.
    rules.neverSent = options.source != SyncSource::Backup;
    result.differing =
        notInLine(compareSets(result.after.set, folder, {rules.identity}), folder, rules);
    // The detail stays empty because the entries of `differing` say what is wrong.
    if (!result.differing.isEmpty())
        result.failure = failure(Cause::NotInLine, QString());
    return result;
}
