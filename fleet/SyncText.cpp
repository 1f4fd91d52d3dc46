/*
 * Turns the results of comparing and syncing into English text, without reading or changing a
 * tester. Where the two front ends need different words, the caller hands in a FrontEndWords; the
 * other texts are the same for both. The larger texts are put together from the smaller ones:
 * stoppedText() lists its steps through stepText(), and notInLineText() its files through
 * comparisonLine(), which takes its first column from statusWord().
 */
#include "fleet/SyncText.h"

#include "files/KindWords.h"
#include "files/ProductNames.h"

namespace {

// A product as people read it: the name line with its escapes decoded ("ΔΩΣ Barley").
QString shownName(const QByteArray &nameLine)
{
    // Latin-1 maps each byte to one character, so the name line reaches the decoder with no byte
    // lost.
    return decodeProductName(QString::fromLatin1(nameLine)).name;
}

} // namespace

const FrontEndWords &FrontEndWords::commandLine()
{
    // Built on the first call and kept until the program ends, so the reference can serve as a
    // default argument.
    static const FrontEndWords words{QStringLiteral("DIR"), QStringLiteral("--engineering")};
    return words;
}

const FrontEndWords &FrontEndWords::window()
{
    static const FrontEndWords words{QStringLiteral("the folder"),
                                     QStringLiteral("Engineering Mode")};
    return words;
}

QString statusWord(FileStatus status, const FrontEndWords &words)
{
    switch (status) {
    case FileStatus::Same:
        return QStringLiteral("same");
    case FileStatus::Differs:
        return QStringLiteral("differs");
    case FileStatus::OnlyInFolder:
        return QStringLiteral("only in ") + words.folder;
    case FileStatus::OnlyOnTester:
        return QStringLiteral("only on the KVL");
    // Leaves the switch instead of using a default label, so a compiler can warn about a status
    // added later without a case, while every path still returns a word.
    case FileStatus::Duplicate:
        break;
    }
    return QStringLiteral("duplicate");
}

QString comparisonLine(const FileComparison &entry, const FrontEndWords &words)
{
    // A negative width pads on the right. 15 just holds "only on the KVL"; a longer word such as
    // "only in the folder", with 18 characters, is not cut but pushes the rest of its line along.
    QString line = QStringLiteral("%1  %2")
                       .arg(statusWord(entry.status, words), -15)
                       .arg(kindWord(entry.kind), -13);
    if (entry.kind == FileKind::Product)
        line += QStringLiteral("  \"%1\"").arg(shownName(entry.nameLine));
    QStringList where;
    // A file that is only in the folder has no tester side, and slot 0 is not shown as a place.
    if (entry.tester && entry.tester->slot)
        where << QStringLiteral("slot %1").arg(entry.tester->slot);
    if (entry.folder)
        where << entry.folder->file;
    if (!where.isEmpty())
        line += QStringLiteral("  (") + where.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The padding of the kind would end the line in spaces when neither a name nor a place
    // follows.
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QString stepText(const SyncStep &step)
{
    // Handled first, as a delete is worded from its slot and name line alone, without `step.file`.
    if (step.action == SyncStep::Action::Delete)
        return QStringLiteral("delete slot %1 (\"%2\")")
            .arg(step.slot)
            .arg(shownName(step.nameLine));
    // The bracket stays open until the return, so that a product's name can join the kind inside
    // it: "replace with a.txt (product "Rye 9")".
    QString text = QStringLiteral("%1 %2 (%3")
                       .arg(step.replaces ? QStringLiteral("replace with") : QStringLiteral("send"),
                            step.file->file, kindWord(step.file->kind));
    if (step.file->isProduct())
        text += QStringLiteral(" \"%1\"").arg(shownName(step.file->nameLine));
    return text + QLatin1Char(')');
}

QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString stoppedText(const PipelineResult &result, const QString &command, const QString &again)
{
    const Failure &failure = result.failure;
    // A failed read-back comes after the steps have run, so its first line gives no step count.
    QString message =
        failure.duringReadBack
            ? QStringLiteral("The %1 stopped while reading back what the KVL holds: %2")
                  .arg(command, failure.describe())
            : QStringLiteral("The %1 stopped after %2 of %3 steps: %4")
                  .arg(command)
                  .arg(result.done)
                  .arg(result.plan.steps.size())
                  .arg(failure.describe());
    // The steps fall into three ranges, split at `done` and `written`. With 5 steps, done 2 and
    // written 4, the first two are listed as done, the next two as sent but not confirmed, and the
    // last as not done.
    for (const SyncStep &step : result.doneSteps())
        message += QStringLiteral("\n  done: ") + stepText(step);
    // A write has no answer: one the tester went away after is not known to be done.
    for (qsizetype i = result.done; i < result.plan.steps.size(); ++i)
        message += (i < result.written ? QStringLiteral("\n  sent, not confirmed: ")
                                       : QStringLiteral("\n  not done: ")) +
                   stepText(result.plan.steps.at(i));
    message += QStringLiteral("\nRunning %1 again completes the %2.").arg(again, command);
    return message;
}

QString notInLineText(const PipelineResult &result, const QString &folder,
                      const FrontEndWords &words)
{
    const Failure &failure = result.failure;
    QStringList lines;
    for (const FileComparison &entry : result.differing)
        lines << comparisonLine(entry, words);
    QString message = QStringLiteral("The KVL does not hold %1 as it is:").arg(folder);
    // The detail is set when a slot did not read. The pipeline then returns before comparing, so
    // either this line or the list of files follows the heading.
    if (!failure.detail.isEmpty())
        message += QStringLiteral("\n  ") + failure.detail;
    if (!lines.isEmpty())
        message += QStringLiteral("\n  ") + lines.join(QStringLiteral("\n  "));
    return message;
}

QStringList notSentNotes(const PipelineResult &result, const FrontEndWords &words)
{
    QStringList notes;
    for (const NotSent &entry : result.notSent) {
        if (entry.neverTaken)
            continue;
        // The wish for engineering is worded per front end, "needs --engineering" or "needs
        // Engineering Mode", in place of the pipeline's reason.
        const QString why =
            entry.needsEngineering ? QStringLiteral("needs ") + words.engineering : entry.reason;
        notes << QStringLiteral("%1 is not sent: %2.").arg(entry.file->file, why);
    }
    return notes;
}

QString leaveText(const SetFile &file)
{
    return QStringLiteral("leave %1 (%2): already on the KVL").arg(file.file, kindWord(file.kind));
}

QString leftAloneText(qsizetype count)
{
    // The verb must agree as well: "1 file already on the KVL was left alone."
    return QStringLiteral("%1 already on the KVL %2 left alone.")
        .arg(counted(count, QStringLiteral("file"), QStringLiteral("files")),
             count == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

QString restoredText(const SyncPlan &plan, const QString &source)
{
    // Deletes are steps too but restore no file: 7 steps with 2 product deletes give "5 files".
    return QStringLiteral("Restored %1 from %2.")
        .arg(counted(plan.steps.size() - plan.productDeletes, QStringLiteral("file"),
                     QStringLiteral("files")),
             source);
}
