#include "app/kvlctl/SyncWords.h"

#include "app/kvlctl/CommandContext.h"
#include "files/KindWords.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

QString statusWord(FileStatus status)
{
    switch (status) {
    case FileStatus::Same:
        return QStringLiteral("same");
    case FileStatus::Differs:
        return QStringLiteral("differs");
    case FileStatus::OnlyInFolder:
        return QStringLiteral("only in DIR");
    case FileStatus::OnlyOnTester:
        return QStringLiteral("only on the KVL");
    case FileStatus::Duplicate:
        break;
    }
    return QStringLiteral("duplicate");
}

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

QString comparisonLine(const FileComparison &entry)
{
    QString line =
        QStringLiteral("%1  %2").arg(statusWord(entry.status), -15).arg(kindWord(entry.kind), -13);
    if (entry.kind == FileKind::Product)
        line += QStringLiteral("  \"%1\"").arg(QString::fromLatin1(entry.nameLine));
    QStringList where;
    if (entry.tester && entry.tester->slot)
        where << QStringLiteral("slot %1").arg(entry.tester->slot);
    if (entry.folder)
        where << entry.folder->file;
    if (!where.isEmpty())
        line += QStringLiteral("  (") + where.join(QStringLiteral(", ")) + QLatin1Char(')');
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QJsonObject comparisonJson(const FileComparison &entry)
{
    QJsonObject object{{QStringLiteral("status"), statusToken(entry.status)},
                       {QStringLiteral("kind"), kindWord(entry.kind)}};
    if (entry.kind == FileKind::Product)
        object.insert(QStringLiteral("nameLine"), QString::fromLatin1(entry.nameLine));
    if (entry.tester && entry.tester->slot)
        object.insert(QStringLiteral("slot"), entry.tester->slot);
    if (entry.folder)
        object.insert(QStringLiteral("file"), entry.folder->file);
    return object;
}

QString stepText(const SyncStep &step)
{
    if (step.action == SyncStep::Action::Delete)
        return QStringLiteral("delete slot %1 (\"%2\")")
            .arg(step.slot)
            .arg(QString::fromLatin1(step.nameLine));
    QString text = QStringLiteral("%1 %2 (%3")
                       .arg(step.replaces ? QStringLiteral("replace with") : QStringLiteral("send"),
                            step.file->file, kindWord(step.file->kind));
    if (step.file->isProduct())
        text += QStringLiteral(" \"%1\"").arg(QString::fromLatin1(step.file->nameLine));
    return text + QLatin1Char(')');
}

QJsonObject stepJson(const SyncStep &step)
{
    if (step.action == SyncStep::Action::Delete)
        return {{QStringLiteral("action"), QStringLiteral("delete")},
                {QStringLiteral("slot"), step.slot},
                {QStringLiteral("nameLine"), QString::fromLatin1(step.nameLine)}};
    QJsonObject object{{QStringLiteral("action"),
                        step.replaces ? QStringLiteral("replace") : QStringLiteral("send")},
                       {QStringLiteral("file"), step.file->file},
                       {QStringLiteral("kind"), kindWord(step.file->kind)}};
    if (step.file->isProduct())
        object.insert(QStringLiteral("nameLine"), QString::fromLatin1(step.file->nameLine));
    return object;
}

QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString planQuestion(const QString &lead, const SyncPlan &plan)
{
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
        const QString name = QStringLiteral("\"%1\" (slot %2)")
                                 .arg(QString::fromLatin1(step.nameLine))
                                 .arg(step.slot);
        const bool replace =
            std::any_of(plan.steps.cbegin(), plan.steps.cend(), [&](const SyncStep &s) {
                return s.action == SyncStep::Action::Send && s.replaces &&
                       s.nameLine == step.nameLine;
            });
        (replace ? replaced : deleted) << name;
    }
    if (!replaced.isEmpty())
        question += QStringLiteral("\n  replaced: ") + replaced.join(QStringLiteral(", "));
    if (!deleted.isEmpty())
        question += QStringLiteral("\n  deleted: ") + deleted.join(QStringLiteral(", "));
    return question;
}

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
        return {code, failure.detail.chopped(1) +
                          QStringLiteral("; add --any-tester to restore its products "
                                         "and language file anyway.") +
                          nothingSent};
    case Cause::NoRoom:
        return {code, failure.detail +
                          (pruneOption.isEmpty()
                               ? QString()
                               : QStringLiteral(" (%1 frees the slots of products not in it.)")
                                     .arg(pruneOption)) +
                          nothingSent};
    case Cause::Folder:
    case Cause::EmptySlot:
    case Cause::TooLarge:
        return {code, failure.detail + nothingSent};
    case Cause::NotInLine: {
        QStringList lines;
        for (const FileComparison &entry : result.differing)
            lines << comparisonLine(entry);
        QString message = QStringLiteral("The KVL does not hold %1 as it is:").arg(folder);
        if (!failure.detail.isEmpty())
            message += QStringLiteral("\n  ") + failure.detail;
        if (!lines.isEmpty())
            message += QStringLiteral("\n  ") + lines.join(QStringLiteral("\n  "));
        return {notInLine, message};
    }
    case Cause::Stopped: {
        QString message =
            failure.duringReadBack
                ? QStringLiteral("The %1 stopped while reading back what the KVL holds: %2")
                      .arg(command, failure.describe())
                : QStringLiteral("The %1 stopped after %2 of %3 steps: %4")
                      .arg(command)
                      .arg(result.done)
                      .arg(result.plan.steps.size())
                      .arg(failure.describe());
        for (const SyncStep &step : result.doneSteps())
            message += QStringLiteral("\n  done: ") + stepText(step);
        // A write has no answer: one the tester went away after is not known to be done.
        for (qsizetype i = result.done; i < result.plan.steps.size(); ++i)
            message += (i < result.written ? QStringLiteral("\n  sent, not confirmed: ")
                                           : QStringLiteral("\n  not done: ")) +
                       stepText(result.plan.steps.at(i));
        message +=
            QStringLiteral("\nRunning the same command again completes the %1.").arg(command);
        return {code, message};
    }
    }
    return commandFailure(failure);
}

QStringList notSentNotes(const PipelineResult &result)
{
    QStringList notes;
    for (const NotSent &entry : result.notSent) {
        if (!entry.neverTaken)
            notes << QStringLiteral("%1 is not sent: %2.").arg(entry.file->file, entry.reason);
    }
    return notes;
}

// Reads DIR for diff and sync; a refused backup fails, skipped files are named.
FileSet readReference(CommandContext &context, const QString &folder)
{
    Outcome<FileSet> set = readFolder(folder);
    if (!set)
        context.fail(set.failure());
    return std::move(*set);
}
