#include "app/kvlctl/SyncWords.h"

#include "app/kvlctl/CommandContext.h"
#include "files/KindWords.h"

#include <QJsonArray>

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

void checkPlanFits(CommandContext &context, const SyncPlan &plan, TesterLink &link,
                   const QString &what, const QString &pruneOption)
{
    if (!plan.fits()) {
        QString message = QStringLiteral("%1 holds %2 product files the KVL lacks, and the KVL has "
                                         "%3 free slots")
                              .arg(what)
                              .arg(plan.newProducts)
                              .arg(plan.freeSlots);
        if (plan.productDeletes > 0)
            message += QStringLiteral(" and %1 products to delete").arg(plan.productDeletes);
        message += QStringLiteral(": %1 slots too few.").arg(plan.shortBy);
        if (!pruneOption.isEmpty())
            message +=
                QStringLiteral(" (%1 frees the slots of products not in it.)").arg(pruneOption);
        context.fail(ExitCode::Failed, message + QStringLiteral(" Nothing was sent."));
    }
    int capacity = -1;
    if (const SyncStep *step = firstTooLarge(plan, link, &capacity))
        context.fail(ExitCode::Failed,
                     QStringLiteral("%1: the file is too large for the KVL: it holds %2 bytes, and "
                                    "the KVL takes at most %3 bytes in one file. Nothing was sent.")
                         .arg(step->file->file)
                         .arg(step->file->bytes.size())
                         .arg(capacity));
}

void runPlan(CommandContext &context, TesterLink &link, const SyncPlan &plan,
             const QString &command)
{
    const SyncRun run = runSync(link, plan, context.progress());
    context.console().endProgress();
    if (run.ok())
        return;
    QString message = QStringLiteral("The %1 stopped after %2 of %3 steps: %4")
                          .arg(command)
                          .arg(run.done)
                          .arg(plan.steps.size())
                          .arg(TesterLink::describe(run.error));
    QStringList done;
    for (int i = 0; i < run.done; ++i)
        done << stepText(plan.steps.at(i));
    QStringList notDone;
    for (qsizetype i = run.done; i < plan.steps.size(); ++i)
        notDone << stepText(plan.steps.at(i));
    if (!done.isEmpty())
        message += QStringLiteral("\n  done: ") + done.join(QStringLiteral("\n  done: "));
    message += QStringLiteral("\n  not done: ") + notDone.join(QStringLiteral("\n  not done: "));
    message += QStringLiteral("\nRunning the same command again completes the %1.").arg(command);
    context.fail(ExitCode::Failed, message);
}

// Reads DIR for diff and sync; a refused backup fails, skipped files are named.
FileSet readReference(CommandContext &context, const QString &folder)
{
    QString problem;
    auto set = readFolder(folder, &problem);
    if (!set)
        context.fail(ExitCode::Failed, problem);
    for (const QString &skipped : std::as_const(set->skipped))
        context.console().error(QStringLiteral("%1 is skipped: %2").arg(folder, skipped));
    return *set;
}
