/*
 * Puts the plans, comparisons and failures of the fleet code into words, colours and JSON for the
 * commands. A plan's steps pass through here up to three times: summed up in the question before
 * the run, then listed as painted lines or JSON objects after it. When a run fails,
 * pipelineFailure picks the message and exit code from the cause. The functions share no state,
 * but they rely on how the plan fills its steps.
 */
#include "app/kvlctl/SyncWords.h"

#include "app/kvlctl/CommandContext.h"
#include "files/KindWords.h"
#include "files/ProductNames.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

// The bytes are widened one to one as Latin-1, so the decoder sees each byte of the name line as
// one character.
QString productName(const QByteArray &nameLine)
{
    return decodeProductName(QString::fromLatin1(nameLine)).name;
}

// The two one-sided statuses get fixed tokens here; the others use their ordinary word. With no
// default in the switch, a compiler's switch warning can point out a status added later.
QString statusToken(FileStatus status)
{
    switch (status) {
    case FileStatus::OnlyInFolder:
        return QStringLiteral("only-in-dir");
    case FileStatus::OnlyOnTester:
        return QStringLiteral("only-on-kvl");
    case FileStatus::Same:
    case FileStatus::Differs:
    case FileStatus::Duplicate:
        break;
    }
    return statusWord(status);
}

// Keys appear only where they have a value, so a reader of the JSON must expect them to be
// missing: a file found on one side has no entry for the other.
QJsonObject comparisonJson(const FileComparison &entry)
{
    QJsonObject object{{QStringLiteral("status"), statusToken(entry.status)},
                       {QStringLiteral("kind"), kindWord(entry.kind)}};
    if (entry.kind == FileKind::Product) {
        object.insert(QStringLiteral("nameLine"), QString::fromLatin1(entry.nameLine));
        object.insert(QStringLiteral("name"), productName(entry.nameLine));
    }
    // Slot 0 means the file is in no product slot, so the key is left out.
    if (entry.tester && entry.tester->slot)
        object.insert(QStringLiteral("slot"), entry.tester->slot);
    if (entry.folder)
        object.insert(QStringLiteral("file"), entry.folder->file);
    return object;
}

QJsonObject stepJson(const SyncStep &step)
{
    // Deletes return first because the code below dereferences step.file; a delete is described by
    // its slot and its own name line instead.
    if (step.action == SyncStep::Action::Delete)
        return {{QStringLiteral("action"), QStringLiteral("delete")},
                {QStringLiteral("slot"), step.slot},
                {QStringLiteral("nameLine"), QString::fromLatin1(step.nameLine)},
                {QStringLiteral("name"), productName(step.nameLine)}};
    QJsonObject object{{QStringLiteral("action"),
                        step.replaces ? QStringLiteral("replace") : QStringLiteral("send")},
                       {QStringLiteral("file"), step.file->file},
                       {QStringLiteral("kind"), kindWord(step.file->kind)}};
    if (step.file->isProduct()) {
        object.insert(QStringLiteral("nameLine"), QString::fromLatin1(step.file->nameLine));
        object.insert(QStringLiteral("name"), productName(step.file->nameLine));
    }
    return object;
}

// Builds a question of one line, plus a line for the products replaced and one for those deleted,
// where there are any.
QString planQuestion(const QString &lead, const SyncPlan &plan, const Colours &colours)
{
    // Relies on productDeletes matching the Delete steps in the plan: 5 steps with 2 deletes are
    // asked about as 3 sends and 2 deletes. A replaced product counts in both numbers.
    const qsizetype sends = plan.steps.size() - plan.productDeletes;
    QString question =
        QStringLiteral("%1: %2 and %3?")
            .arg(lead, counted(sends, QStringLiteral("send"), QStringLiteral("sends")),
                 counted(plan.productDeletes, QStringLiteral("delete"), QStringLiteral("deletes")));
    QStringList deleted;
    QStringList replaced;
    for (const SyncStep &step : plan.steps) {
        if (step.action != SyncStep::Action::Delete)
            continue;
        const QString name =
            QStringLiteral("\"%1\" (slot %2)").arg(productName(step.nameLine)).arg(step.slot);
        // A replacement is two steps, a Delete and a Send marked as replacing, paired by an equal
        // name line. With such a Send the product in slot 3 is listed under "replaced", without it
        // under "deleted". The Send must therefore carry the name line in the step itself, not
        // just in its file.
        const bool replace =
            std::any_of(plan.steps.cbegin(), plan.steps.cend(), [&](const SyncStep &s) {
                return s.action == SyncStep::Action::Send && s.replaces &&
                       s.nameLine == step.nameLine;
            });
        (replace ? replaced : deleted) << name;
    }
    if (!replaced.isEmpty())
        question += QStringLiteral("\n  ") +
                    colours.paint(Colours::Tint::Changed, QStringLiteral("replaced: ") +
                                                              replaced.join(QStringLiteral(", ")));
    if (!deleted.isEmpty())
        question += QStringLiteral("\n  ") +
                    colours.paint(Colours::Tint::Bad,
                                  QStringLiteral("deleted: ") + deleted.join(QStringLiteral(", ")));
    return question;
}

QString paintedStep(const Colours &colours, const SyncStep &step)
{
    // Delete is tested first, so it gets the Bad tint whatever its replaces flag says.
    const Colours::Tint tint = step.action == SyncStep::Action::Delete ? Colours::Tint::Bad
                               : step.replaces                         ? Colours::Tint::Changed
                                                                       : Colours::Tint::Good;
    return colours.paint(tint, stepText(step));
}

Colours::Tint statusTint(FileStatus status)
{
    switch (status) {
    case FileStatus::Same:
        return Colours::Tint::Good;
    case FileStatus::Differs:
    case FileStatus::Duplicate:
        return Colours::Tint::Changed;
    case FileStatus::OnlyInFolder:
    case FileStatus::OnlyOnTester:
        break;
    }
    return Colours::Tint::Bad;
}

// Chooses the words by cause. Causes that need nothing added leave the switch and take the general
// wording of commandFailure; the others add advice, the fact that nothing was sent, or an account
// of how far the run came.
CommandFailure pipelineFailure(const PipelineResult &result, const QString &command,
                               const QString &folder, ExitCode notInLine,
                               const QString &pruneOption)
{
    using Cause = Failure::What;
    const Failure &failure = result.failure;
    const ExitCode code = exitCodeOf(failure);
    const QString nothingSent = QStringLiteral(" Nothing was sent.");
    switch (failure.what) {
    case Cause::None:
    case Cause::Hold:
    case Cause::Exchange:
    case Cause::History:
    case Cause::Declined:
        break;
    case Cause::OtherTester:
        // Cuts the last character, the full stop of the detail, so that the advice can go on in
        // the same sentence. A detail that ends otherwise would lose a letter.
        return {code, failure.detail.chopped(1) +
                          QStringLiteral("; add --any-tester to restore its products "
                                         "and language file anyway.") +
                          nothingSent};
    case Cause::NoRoom:
        // An empty option means the user already gave it, so the hint is dropped.
        return {code, failure.detail +
                          (pruneOption.isEmpty()
                               ? QString()
                               : QStringLiteral(" (%1 frees the slots of products not in it.)")
                                     .arg(pruneOption)) +
                          nothingSent};
    case Cause::Folder:
    case Cause::EmptySlot:
    case Cause::TooLarge:
        // These causes must arise before the first send, or the added words would be untrue.
        return {code, failure.detail + nothingSent};
    case Cause::NotInLine:
        // Uses the caller's exit code instead of the one worked out above, as sync and restore
        // rate this outcome differently.
        return {notInLine, notInLineText(result, folder)};
    case Cause::Stopped:
        // Makes no claim that nothing was sent, since a stopped run may have done some of its
        // steps.
        return {code, stoppedText(result, command, QStringLiteral("the same command"))};
    }
    return commandFailure(failure);
}

// Reads DIR for diff and sync; a refused backup fails, skipped files are named.
FileSet readReference(CommandContext &context, const QString &folder)
{
    // Not const, unlike other outcomes in the commands, so that the set can be moved out below
    // instead of copied.
    Outcome<FileSet> set = readFolder(folder);
    if (!set)
        context.fail(set.failure());
    return std::move(*set);
}
