// backup DIR: every stored file into a new folder, with a manifest.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/KindWords.h"
#include "tester/Backup.h"

#include <QJsonObject>

ExitCode runBackup(CommandContext &context)
{
    const Options &options = context.options();
    if (const QString problem = checkBackupTarget(options.argument); !problem.isEmpty())
        context.fail(ExitCode::Failed, problem);

    context.holdTester();
    const BackupResult backup =
        backupTester(context.link(), options.argument, {options.engineering}, context.progress());
    context.console().endProgress();
    context.check(backup.error);
    if (!backup.problem.isEmpty())
        context.fail(ExitCode::Failed, backup.problem);

    for (const QString &note : backup.notes)
        context.console().error(note);
    if (options.json) {
        context.printJson({{QStringLiteral("directory"), backup.directory},
                           {QStringLiteral("manifest"), backup.manifest.toJson()}});
        return ExitCode::Done;
    }
    context.console().print(QStringLiteral("Backed up %1 files of the KVL %2 into %3:")
                                .arg(backup.manifest.files.size())
                                .arg(backup.manifest.serialNumber, backup.directory));
    for (const Manifest::Entry &entry : backup.manifest.files) {
        QString line =
            QStringLiteral("  ") + entry.file + QStringLiteral("  (") + kindWord(entry.kind);
        if (entry.slot)
            line += QStringLiteral(", slot %1").arg(entry.slot);
        context.console().print(line + QLatin1Char(')'));
    }
    return ExitCode::Done;
}
