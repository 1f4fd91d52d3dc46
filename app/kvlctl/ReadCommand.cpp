// read KIND: one stored file, to standard output or a file.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "files/AnsiText.h"
#include "files/KindWords.h"
#include "files/PcFileName.h"
#include "files/SafeSave.h"
#include "files/SystemError.h"
#include "fleet/Manifest.h"
#include "tester/StoredFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <cstring>

namespace {

// "product, calibration, ... or key": every kind's word.
QString kindWords()
{
    QString words;
    for (const FileKindInfo &info : FileKinds) {
        if (!words.isEmpty())
            words +=
                info.kind == FileKinds.back().kind ? QStringLiteral(" or ") : QStringLiteral(", ");
        words += QLatin1String(info.word);
    }
    return words;
}

// -o names a folder when it ends in "/" or is one; the file then gets its
// default name, as a backup names it.
QString destination(const QString &output, const QStringList &lines, int slot)
{
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return QDir(output).filePath(pcFileName(lines, slot));
    return output;
}

} // namespace

ExitCode runRead(CommandContext &context)
{
    const Options &options = context.options();
    const auto kind = kindFromWord(options.argument);
    if (!kind)
        context.fail(
            ExitCode::Usage,
            QStringLiteral("Unknown kind \"%1\"; use %2.").arg(options.argument, kindWords()));
    const FileKindInfo &info = fileKindInfo(*kind);
    if (info.engineeringRead && !options.engineering)
        context.fail(
            ExitCode::Usage,
            QStringLiteral("The %1 file is read only with --engineering.").arg(kindWord(*kind)));
    const bool product = info.inSlots;
    if (product && options.slot == 0)
        context.fail(ExitCode::Usage, QStringLiteral("Reading a product file needs --slot N."));
    if (!product && options.slot != 0)
        context.fail(ExitCode::Usage, QStringLiteral("--slot goes with product files only."));

    const bool toStandardOutput = options.output.isEmpty() || options.output == QLatin1String("-");
    // A mistyped folder is said before the tester is asked, and never made.
    if (!toStandardOutput) {
        const QString folder = options.output.endsWith(QLatin1Char('/'))
                                   ? options.output
                                   : QFileInfo(options.output).absolutePath();
        if (!QFileInfo(folder).isDir())
            context.fail(ExitCode::Failed,
                         QStringLiteral("The folder %1 does not exist.").arg(folder));
    }

    context.holdTester();
    TesterLink &link = context.link();
    if (product) {
        const TesterLink::Listing listing = link.listSlots();
        context.check(listing.error);
        if (options.slot > listing.slotCount)
            context.fail(ExitCode::Failed,
                         QStringLiteral("The KVL has %1 product slots.").arg(listing.slotCount));
        if (listing.slot(SlotNumber{options.slot}).isFree())
            context.fail(ExitCode::Failed, QStringLiteral("Slot %1 is empty.").arg(options.slot));
    }
    const StoredFile file = StoredFile::read(link, *kind, SlotNumber{options.slot});
    context.check(file.error);
    if (!file.isOfKind())
        context.fail(ExitCode::Failed,
                     QStringLiteral("The KVL sent no %1 file.").arg(options.argument));

    QJsonObject result{
        {QStringLiteral("kind"), options.argument},
        {QStringLiteral("bytes"), file.bytes.size()},
        {QStringLiteral("sha256"), QString::fromLatin1(Manifest::sha256Of(file.bytes))}};
    if (product)
        result.insert(QStringLiteral("slot"), options.slot);

    if (toStandardOutput) {
        if (!options.json) {
            context.console().write(file.bytes);
            return ExitCode::Done;
        }
        result.insert(QStringLiteral("text"), ansiToText(file.bytes));
        context.printJson(result);
        return ExitCode::Done;
    }
    const QString path = destination(options.output, file.lines, options.slot);
    // A file that is there is replaced only when the user says so, as Save asks;
    // through a link, the file it names is the one replaced.
    if (const QFileInfo there(path); (there.exists() || there.isSymLink()) && !there.isDir())
        context.confirmChange(QStringLiteral("Overwrite %1?").arg(path));
    // Saved as the window's Save saves: a failure never costs the file that was there.
    if (const SafeSave::Outcome saved = SafeSave::save(path, file.bytes); !saved.ok()) {
        QString message =
            (saved.stage == SafeSave::Stage::CannotCreate ? QStringLiteral("Cannot create %1.")
                                                          : QStringLiteral("Cannot write %1."))
                .arg(path);
        if (saved.error)
            message += QLatin1Char(' ') + systemMessage(saved.error);
        context.fail(ExitCode::Failed, message);
    }
    if (options.json) {
        result.insert(QStringLiteral("file"), path);
        context.printJson(result);
    } else {
        context.say(QStringLiteral("Wrote %1 (%2 bytes).").arg(path).arg(file.bytes.size()));
    }
    return ExitCode::Done;
}
