#include "fleet/Reconcile.h"

#include <QHash>
#include <QSet>

namespace {

// The tester's products by name line, in slot order.
QHash<QByteArray, QList<const SetFile *>> productsByName(const FileSet &set)
{
    QHash<QByteArray, QList<const SetFile *>> byName;
    for (const SetFile *file : set.products())
        byName[file->nameLine] << file;
    return byName;
}

const SetFile *equalOne(const QList<const SetFile *> &copies, const SetFile &wanted)
{
    for (const SetFile *copy : copies) {
        if (copy->text == wanted.text)
            return copy;
    }
    return nullptr;
}

bool comparedKind(FileKind kind, const FileSet &folder, bool engineering)
{
    switch (fileKindInfo(kind).compare) {
    case CompareRule::Always:
        return true;
    case CompareRule::EngineeringOnly:
        return engineering;
    case CompareRule::WhenFolderHolds:
        break;
    }
    return folder.single(kind) != nullptr;
}

} // namespace

QList<FileComparison> compareSets(const FileSet &tester, const FileSet &folder,
                                  const CompareOptions &options)
{
    QList<FileComparison> result;
    const auto byName = productsByName(tester);
    QSet<QByteArray> seenNames;
    QSet<const SetFile *> matched; // the tester's files that stand beside one of the folder's
    for (const SetFile &file : folder.files) {
        if (!comparedKind(file.kind, folder, options.engineering))
            continue;
        FileComparison entry;
        entry.kind = file.kind;
        entry.folder = &file;
        if (file.isProduct()) {
            entry.nameLine = file.nameLine;
            // A second folder file of a name already matched is one the tester cannot hold twice.
            if (seenNames.contains(file.nameLine)) {
                entry.status = FileStatus::Duplicate;
                result << entry;
                continue;
            }
            seenNames.insert(file.nameLine);
            const QList<const SetFile *> copies = byName.value(file.nameLine);
            const SetFile *equal = equalOne(copies, file);
            entry.tester = equal ? equal : copies.value(0);
        } else {
            entry.tester = tester.single(file.kind);
        }
        if (entry.tester)
            matched.insert(entry.tester);
        entry.status = !entry.tester                     ? FileStatus::OnlyInFolder
                       : entry.tester->text == file.text ? FileStatus::Same
                                                         : FileStatus::Differs;
        result << entry;
    }
    // What only the tester holds, and the extra copies of a product name.
    for (const SetFile &file : tester.files) {
        if (!comparedKind(file.kind, folder, options.engineering))
            continue;
        if (matched.contains(&file))
            continue;
        FileComparison entry;
        entry.kind = file.kind;
        entry.tester = &file;
        entry.nameLine = file.nameLine;
        const bool duplicate = file.isProduct() && byName.value(file.nameLine).size() > 1 &&
                               (seenNames.contains(file.nameLine) ||
                                byName.value(file.nameLine).constFirst() != &file);
        entry.status = duplicate ? FileStatus::Duplicate : FileStatus::OnlyOnTester;
        result << entry;
    }
    return result;
}

SyncPlan planSync(const TesterFiles &tester, const FileSet &folder, const SyncOptions &options)
{
    SyncPlan plan;
    plan.freeSlots = tester.state.listing.freeSlots;
    const auto byName = productsByName(tester.set);

    QList<SyncStep> replaces; // delete every copy, then send
    QList<SyncStep> newSends;
    QList<SyncStep> others; // language, normalization, key
    QSet<QByteArray> wantedNames;
    QSet<const SetFile *> kept; // the tester's products that stay
    QSet<int> replacedSlots;    // deleted by a replace already
    for (const SetFile &file : folder.files) {
        if (file.isProduct()) {
            if (wantedNames.contains(file.nameLine)) {
                plan.notSent << &file; // a second file of one name: the tester holds one
                continue;
            }
            wantedNames.insert(file.nameLine);
            const QList<const SetFile *> copies = byName.value(file.nameLine);
            if (const SetFile *equal = equalOne(copies, file)) {
                plan.left << &file;
                kept.insert(equal);
                // The folder names this product: other copies of its name go, whatever
                // their text, so that the tester holds it once and as the folder has it.
                for (const SetFile *copy : copies) {
                    if (copy != equal) {
                        replaces << SyncStep{SyncStep::Action::Delete, copy->slot, copy->nameLine};
                        replacedSlots.insert(copy->slot);
                    }
                }
                continue;
            }
            SyncStep send{SyncStep::Action::Send, 0, file.nameLine, &file, !copies.isEmpty()};
            if (copies.isEmpty()) {
                newSends << send;
                continue;
            }
            for (const SetFile *copy : copies) {
                replaces << SyncStep{SyncStep::Action::Delete, copy->slot, copy->nameLine};
                replacedSlots.insert(copy->slot);
            }
            replaces << send;
            continue;
        }
        const FileKindInfo &info = fileKindInfo(file.kind);
        const bool allowed = info.send != SendRule::Never &&
                             (info.send != SendRule::EngineeringOnly || options.engineering) &&
                             (!info.perTester || options.sendIdentity);
        if (!allowed) {
            plan.notSent << &file;
            continue;
        }
        const SetFile *current = tester.set.single(file.kind);
        if (current && current->text == file.text) {
            plan.left << &file;
            continue;
        }
        others << SyncStep{SyncStep::Action::Send, 0, QByteArray(), &file};
    }

    // With prune: the products the folder lacks, and all but one kept copy of a name.
    QList<SyncStep> prunes;
    if (options.prune) {
        QSet<QByteArray> keptNames;
        for (const SetFile *file : tester.set.products()) {
            const bool wanted = wantedNames.contains(file->nameLine);
            if (wanted && kept.contains(file) && !keptNames.contains(file->nameLine)) {
                keptNames.insert(file->nameLine);
                continue;
            }
            // Copies of a replaced name are deleted by their replace already.
            if (!replacedSlots.contains(file->slot))
                prunes << SyncStep{SyncStep::Action::Delete, file->slot, file->nameLine};
        }
    }

    // Replacements first: each frees at least the slot its send takes. Then the
    // new products into free slots, a prune delete before each send that
    // finds none; then the prunes that are left.
    int free = plan.freeSlots;
    for (const SyncStep &step : std::as_const(replaces)) {
        plan.steps << step;
        free += step.action == SyncStep::Action::Delete ? 1 : -1;
    }
    int needed = 0;
    for (const SyncStep &send : std::as_const(newSends)) {
        if (free <= 0 && !prunes.isEmpty()) {
            plan.steps << prunes.takeFirst();
            ++free;
        }
        if (free <= 0)
            ++needed;
        plan.steps << send;
        --free;
    }
    plan.steps << prunes << others;
    plan.newProducts = int(newSends.size());
    plan.shortBy = needed;
    for (const SyncStep &step : std::as_const(plan.steps)) {
        if (step.action == SyncStep::Action::Delete)
            ++plan.productDeletes;
        else if (step.file->isProduct())
            ++plan.productSends;
    }
    return plan;
}

SyncRun runSync(TesterLink &link, const SyncPlan &plan, const Progress &progress,
                const std::function<bool()> &cancelled)
{
    SyncRun run;
    const int steps = int(plan.steps.size());
    // The plan is for the tester held now: one that comes in its place (while
    // `progress` or `cancelled` let the window see devices) is never written to.
    const quint64 held = link.generation();
    for (const SyncStep &step : plan.steps) {
        // A replace is not parted by a cancel: the old product is gone, its successor goes too.
        const bool completesReplace = step.action == SyncStep::Action::Send && step.replaces;
        if (!completesReplace && cancelled && cancelled()) {
            run.cancelled = true;
            return run;
        }
        if (step.action == SyncStep::Action::Delete) {
            if (progress)
                progress(run.done + 1, steps, QStringLiteral("deleting slot %1").arg(step.slot));
            run.error = link.generation() != held ? TesterLink::Error::NoTester
                                                  : link.deleteSlotReadBack(SlotNumber{step.slot});
        } else {
            if (progress)
                progress(run.done + 1, steps, QStringLiteral("sending ") + step.file->file);
            run.error = link.generation() != held
                            ? TesterLink::Error::NoTester
                            : link.writeFile(step.file->kind, step.file->bytes());
        }
        if (run.error != TesterLink::Error::None)
            return run;
        ++run.done;
        // The tester answers a delete, and in order: what came before it arrived.
        if (step.action == SyncStep::Action::Delete)
            run.answered = run.done;
    }
    return run;
}

bool countsAgainst(const FileComparison &entry, const FileSet &folder, const LineRules &rules)
{
    if (entry.status == FileStatus::Same)
        return false;
    const FileKindInfo &info = fileKindInfo(entry.kind);
    if (info.inSlots) {
        // A second folder file of one name: the folder is refused by a sync, unless it is a
        // backup's copy of the same text, which is sent once.
        if (entry.status == FileStatus::Duplicate && !entry.tester) {
            for (const SetFile &file : folder.files) {
                if (file.isProduct() && file.nameLine == entry.nameLine)
                    return !(folder.backup && file.text == entry.folder->text);
            }
        }
        return entry.status != FileStatus::OnlyOnTester || rules.productsOnlyOnTester;
    }
    if (info.perTester && !rules.identity)
        return false;
    if (info.send == SendRule::Never && !rules.neverSent)
        return false;
    // A kind the folder does not hold at all is no difference from the folder.
    return folder.single(entry.kind) != nullptr;
}

QList<FileComparison> notInLine(const QList<FileComparison> &entries, const FileSet &folder,
                                const LineRules &rules)
{
    QList<FileComparison> counted;
    for (const FileComparison &entry : entries) {
        if (countsAgainst(entry, folder, rules))
            counted << entry;
    }
    return counted;
}

QList<FileKind> comparedKinds(const FileSet &folder, bool engineering)
{
    // The kinds always compared first, then those the folder decides, then the key.
    QList<FileKind> kinds;
    for (const CompareRule rule :
         {CompareRule::Always, CompareRule::WhenFolderHolds, CompareRule::EngineeringOnly}) {
        for (const FileKindInfo &info : FileKinds) {
            if (!info.inSlots && info.compare == rule &&
                comparedKind(info.kind, folder, engineering))
                kinds << info.kind;
        }
    }
    return kinds;
}

QString identityRefusal(const FileSet &folder, const QString &serial, bool engineering)
{
    if (!folder.backup)
        return QStringLiteral("a KVL's own files go only from a backup of that KVL");
    if (folder.backup->serialNumber != serial)
        return QStringLiteral("it belongs to the KVL %1 only").arg(folder.backup->serialNumber);
    const SetFile *key = folder.single(FileKind::Key);
    if (!key)
        return QStringLiteral("the backup holds no key file that names the KVL %1").arg(serial);
    if (key->lines().value(1) != serial)
        return QStringLiteral("the backup's key file names the KVL %1, not %2")
            .arg(key->lines().value(1), serial);
    if (!engineering)
        return QStringLiteral("needs --engineering");
    return QString();
}
