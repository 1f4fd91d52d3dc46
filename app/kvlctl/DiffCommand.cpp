// diff DIR: the tester against a backup or a folder of PC files.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/SyncWords.h"
#include "app/kvlctl/TesterText.h"
#include "files/UnifiedDiff.h"
#include "fleet/TesterOperations.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

// Reads the folder before the tester is held, so the tester is not kept from others meanwhile. The
// entries are walked once for both forms of output: the JSON array is filled in either case, and
// the text lines are left out with --json. The exit code rests on the whole comparison, not on
// what --quiet or --verbose shows.
ExitCode runDiff(CommandContext &context)
{
    const Options &options = context.options();
    const FileSet folder = readReference(context, options.argument);
    // The files a sync would refuse are listed; each is left out of this diff.
    for (const SkippedFile &skipped : folder.skipped)
        context.console().error(
            QStringLiteral("%1 is skipped: %2")
                .arg(QDir(options.argument).filePath(skipped.file), skipped.why.trimmed()));
    context.holdTester();
    const TesterOperations::Comparison comparison =
        TesterOperations(context.session())
            .compareWith(folder, options.engineering, context.progress());
    // Results go to standard output, which does not clear the progress line by itself; a failure
    // thrown by the check below would also leave it standing.
    context.console().endProgress();
    const TesterFiles &tester = comparison.tester;
    context.check(comparison.failure);

    const bool differs = comparison.differs();
    QJsonArray files;
    for (qsizetype i = 0; i < comparison.entries.size(); ++i) {
        const FileComparison &entry = comparison.entries.at(i);
        // The two lists run in parallel: counted.at(i) belongs to entries.at(i).
        const bool counts = comparison.counted.at(i);
        QJsonObject object = comparisonJson(entry);
        // Files that are the same carry no "counted" field, as there is no difference to count.
        if (entry.status != FileStatus::Same)
            object.insert(QStringLiteral("counted"), counts);
        files.append(object);
        if (options.json)
            continue;
        // --quiet shows only what differs.
        if (options.quiet && entry.status == FileStatus::Same)
            continue;
        const Colours &colours = context.outputColours();
        context.console().print(
            counts || entry.status == FileStatus::Same
                ? colours.paint(statusTint(entry.status), comparisonLine(entry))
                : colours.paint(Colours::Tint::Faint,
                                comparisonLine(entry) + QStringLiteral("  [not counted]")));
        if (options.verbose && entry.status == FileStatus::Differs) {
            // A file without a slot number has 0 there and goes by its name in the folder; one in
            // slot 3 is headed "KVL/slot3".
            const QString kvlName = entry.tester->slot
                                        ? QStringLiteral("KVL/slot%1").arg(entry.tester->slot)
                                        : QStringLiteral("KVL/") + entry.folder->file;
            for (const QString &line :
                 unifiedDiff(entry.tester->lines(), entry.folder->lines(), kvlName,
                             options.argument + QLatin1Char('/') + entry.folder->file)) {
                // The order matters: "@@" is looked for first, then "-", and what is left counts
                // as added. Context lines, which begin with a space, would fall into that rest
                // too, so they are sorted out below and printed without colour.
                const Colours::Tint tint =
                    line.startsWith(QLatin1String("@@")) ? Colours::Tint::Faint
                    : line.startsWith(QLatin1Char('-'))  ? Colours::Tint::Bad
                                                         : Colours::Tint::Good;
                const bool plain = line.startsWith(QLatin1Char(' ')) || line.isEmpty();
                context.console().print(plain ? line : colours.paint(tint, line));
            }
        }
    }
    if (options.json) {
        // "skipped" says each in words, as before; "skippedFiles" the same as fields.
        QJsonArray skipped;
        QJsonArray skippedFiles;
        for (const SkippedFile &file : folder.skipped) {
            skipped.append(QStringLiteral("%1: %2").arg(file.file, file.why.trimmed()));
            skippedFiles.append(QJsonObject{{QStringLiteral("file"), file.file},
                                            {QStringLiteral("reason"), file.why.trimmed()}});
        }
        // "differs" speaks of the compared files only. With all of them the same and one file
        // skipped it is false, while the exit code is still Differs.
        context.printJson({{QStringLiteral("tester"), summaryJson(tester.state)},
                           {QStringLiteral("directory"), options.argument},
                           {QStringLiteral("differs"), differs},
                           {QStringLiteral("files"), files},
                           {QStringLiteral("skipped"), skipped},
                           {QStringLiteral("skippedFiles"), skippedFiles}});
    }
    // A skipped file may differ: the folder is not known to be in line.
    return differs || !folder.skipped.isEmpty() ? ExitCode::Differs : ExitCode::Done;
}
