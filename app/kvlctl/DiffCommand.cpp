// diff DIR: the tester against a backup or a folder of PC files.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "app/kvlctl/UnifiedDiff.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The kinds besides products whose files are read from the tester to compare.
QList<FileKind> comparedKinds(const FileSet &folder, bool engineering)
{
    QList<FileKind> kinds{FileKind::Language, FileKind::Normalization};
    for (const FileKind kind : {FileKind::Calibration, FileKind::Diagnostic}) {
        if (folder.single(kind))
            kinds << kind;
    }
    if (engineering)
        kinds << FileKind::Key;
    return kinds;
}

} // namespace

ExitCode runDiff(CommandContext &context)
{
    const Options &options = context.options();
    const FileSet folder = readReference(context, options.argument);
    context.holdTester();
    const TesterFiles tester = TesterFiles::read(
        context.link(), comparedKinds(folder, options.engineering), context.progress());
    context.console().endProgress();
    context.check(tester.error);
    if (tester.emptyProductSlot)
        context.fail(
            ExitCode::Failed,
            QStringLiteral("Slot %1 did not read as a product file.").arg(tester.emptyProductSlot));

    const QList<FileComparison> entries = compareSets(tester.set, folder, {options.engineering});
    bool differs = false;
    QJsonArray files;
    for (const FileComparison &entry : entries) {
        differs = differs || entry.status != FileStatus::Same;
        files.append(comparisonJson(entry));
        if (options.json)
            continue;
        context.console().print(comparisonLine(entry));
        if (options.verbose && entry.status == FileStatus::Differs) {
            const QString kvlName = entry.tester->slot
                                        ? QStringLiteral("KVL/slot%1").arg(entry.tester->slot)
                                        : QStringLiteral("KVL/") + entry.folder->file;
            for (const QString &line :
                 unifiedDiff(entry.tester->lines, entry.folder->lines, kvlName,
                             options.argument + QLatin1Char('/') + entry.folder->file))
                context.console().print(line);
        }
    }
    if (options.json) {
        QJsonArray skipped;
        for (const QString &name : folder.skipped)
            skipped.append(name);
        context.printJson({{QStringLiteral("tester"), summaryJson(tester.state)},
                           {QStringLiteral("directory"), options.argument},
                           {QStringLiteral("differs"), differs},
                           {QStringLiteral("files"), files},
                           {QStringLiteral("skipped"), skipped}});
    }
    return differs ? ExitCode::Differs : ExitCode::Done;
}
