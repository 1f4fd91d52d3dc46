// restore DIR: a backup's files back to the tester, each one only when the
// tester does not hold it as it is in the backup.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/KindWords.h"
#include "files/SendRule.h"

#include <QJsonArray>
#include <QJsonObject>

ExitCode runRestore(CommandContext &context)
{
    const Options &options = context.options();
    Console &console = context.console();
    const QString nothingSent = QStringLiteral(" Nothing was sent.");

    // Everything about the backup is checked before the tester is touched.
    QString problem;
    const auto backup = readFolder(options.argument, &problem);
    if (!backup)
        context.fail(ExitCode::Failed, problem + nothingSent);
    if (!backup->backup)
        context.fail(
            ExitCode::Failed,
            QStringLiteral("%1 has no manifest.json: it is no backup.").arg(options.argument) +
                nothingSent);
    const Manifest &manifest = *backup->backup;

    context.holdTester();
    TesterLink &link = context.link();
    QList<FileKind> kinds{FileKind::Language, FileKind::Normalization};
    if (options.engineering)
        kinds << FileKind::Key;
    const TesterFiles before = TesterFiles::read(link, kinds, context.progress());
    console.endProgress();
    context.check(before.error);
    const QString serial = before.state.identity.serialNumber;
    const bool sameTester = serial == manifest.serialNumber;
    // A key file may lack its serial number line: say so rather than print a gap.
    auto which = [](const QString &number) {
        return number.isEmpty() ? QStringLiteral("a KVL without a serial number")
                                : QStringLiteral("the KVL ") + number;
    };
    if (!sameTester && !options.anyTester)
        context.fail(ExitCode::Failed,
                     QStringLiteral("The backup is of %1, this one is %2; add --any-tester to "
                                    "restore its products and language file anyway.")
                             .arg(which(manifest.serialNumber), which(serial)) +
                         nothingSent);

    // A tester's key file carries its identity and its normalization file is its
    // own: neither goes to another tester, whatever the options.
    SyncOptions sync;
    sync.engineering = options.engineering;
    sync.prune = options.replaceProducts;
    sync.sendIdentity = sameTester;
    const SyncPlan plan = planSync(before, *backup, sync);
    checkPlanFits(context, plan, link, QStringLiteral("The backup"),
                  options.replaceProducts ? QString() : QStringLiteral("--replace-products"));

    QJsonArray leftOut;
    QStringList notes;
    for (const SetFile *file : plan.notSent) {
        QString reason;
        if (sendRule(file->kind) == SendRule::Never)
            reason = QStringLiteral("the KVL never takes this kind of file");
        else if (file->isProduct())
            reason = QStringLiteral("another file of the backup has its product name");
        else if (!options.engineering)
            reason = QStringLiteral("needs --engineering");
        else
            reason = QStringLiteral("it belongs to the KVL %1 only").arg(manifest.serialNumber);
        leftOut.append(QJsonObject{{QStringLiteral("file"), file->file},
                                   {QStringLiteral("kind"), kindWord(file->kind)},
                                   {QStringLiteral("reason"), reason}});
        if (sendRule(file->kind) != SendRule::Never)
            notes << QStringLiteral("%1 is not sent: %2.").arg(file->file, reason);
    }

    if (!plan.writesNothing()) {
        QString question = QStringLiteral("Restore %1 files from %2 to the KVL %3?")
                               .arg(plan.steps.size() - plan.productDeletes)
                               .arg(options.argument, serial);
        if (plan.productDeletes > 0)
            question += QStringLiteral(" %1 product files of the KVL are deleted for them.")
                            .arg(plan.productDeletes);
        context.confirmChange(question);
        runPlan(context, link, plan, QStringLiteral("restore"));
    }

    // The tester does not answer a write; what it holds now tells whether all arrived.
    const TesterFiles after = TesterFiles::read(link, kinds);
    context.check(after.error);
    const QList<FileComparison> mismatches = syncMismatches(after, *backup, sync);
    if (!mismatches.isEmpty()) {
        QStringList lines;
        for (const FileComparison &entry : mismatches)
            lines << comparisonLine(entry);
        context.fail(ExitCode::Failed,
                     QStringLiteral("The KVL does not hold the backup as it should:\n  ") +
                         lines.join(QStringLiteral("\n  ")));
    }

    for (const QString &note : std::as_const(notes))
        console.error(note);
    QJsonArray restored;
    QJsonArray already;
    for (const SyncStep &step : plan.steps)
        restored.append(stepJson(step));
    for (const SetFile *file : plan.left)
        already.append(QJsonObject{{QStringLiteral("file"), file->file},
                                   {QStringLiteral("kind"), kindWord(file->kind)}});
    if (options.json) {
        context.printJson({{QStringLiteral("restored"), restored},
                           {QStringLiteral("alreadyOnTester"), already},
                           {QStringLiteral("leftOut"), leftOut},
                           {QStringLiteral("tester"), fullJson(after.state)}});
        return ExitCode::Done;
    }
    console.print(QStringLiteral("Restored %1 files from %2.")
                      .arg(plan.steps.size() - plan.productDeletes)
                      .arg(options.argument));
    for (const SyncStep &step : plan.steps)
        console.print(QStringLiteral("  ") + stepText(step));
    for (const SetFile *file : plan.left)
        console.print(QStringLiteral("  %1: already on the KVL").arg(file->file));
    console.print(allLines(after.state).join(QLatin1Char('\n')));
    return ExitCode::Done;
}
