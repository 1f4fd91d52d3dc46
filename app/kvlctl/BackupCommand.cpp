// backup DIR: every stored file into a new folder, with a manifest.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "app/kvlctl/Manifest.h"
#include "app/kvlctl/StoredFile.h"
#include "app/kvlctl/TesterState.h"
#include "files/KindWords.h"
#include "files/PcFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

struct Item
{
    FileKind kind;
    int slot; // products: from 1
};

// On disk for good before the folder is renamed into place.
QString writeDurably(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0)
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

// A name no earlier file of the backup has, ignoring case ("-2", "-3", ...).
QString uniqueName(const QString &name, const QStringList &taken)
{
    const QString base = name.chopped(4); // ".txt"
    QString candidate = name;
    for (int n = 2; taken.contains(candidate, Qt::CaseInsensitive); ++n)
        candidate = base + QStringLiteral("-%1.txt").arg(n);
    return candidate;
}

} // namespace

int runBackup(CommandContext &context)
{
    const Options &options = context.options();
    const QString target = QDir(options.argument).absolutePath();
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && (!targetInfo.isDir() || !QDir(target).isEmpty()))
        return context.fail(
            Failed,
            QStringLiteral("%1 already exists; back up into a new folder.").arg(options.argument));
    const QString parent = targetInfo.absolutePath();
    if (!QDir().mkpath(parent))
        return context.fail(Failed, QStringLiteral("Cannot create the folder %1.").arg(parent));

    if (const int held = context.holdTester(); held != Done)
        return held;
    TesterLink &link = context.link();
    const TesterState state = TesterState::read(link);
    if (state.error != TesterLink::Error::None)
        return context.linkFailed(state.error);

    QList<Item> items{{FileKind::Calibration, 0},
                      {FileKind::Diagnostic, 0},
                      {FileKind::Language, 0},
                      {FileKind::Normalization, 0}};
    if (options.engineering)
        items.append({FileKind::Key, 0});
    for (int i = 0; i < state.listing.entries.size(); ++i) {
        if (!state.listing.entries.at(i).isFree())
            items.append({FileKind::Product, i + 1});
    }

    // Written beside the target and renamed at the end: a backup is whole or absent.
    QTemporaryDir scratch(parent + QStringLiteral("/.") + targetInfo.fileName() +
                          QStringLiteral(".partial-XXXXXX"));
    if (!scratch.isValid())
        return context.fail(
            Failed,
            QStringLiteral("Cannot create a folder in %1: %2").arg(parent, scratch.errorString()));

    Manifest manifest;
    manifest.serialNumber = state.identity.serialNumber;
    manifest.model = state.identity.model;
    manifest.date = QDateTime::currentDateTimeUtc();
    manifest.slotCount = state.listing.slotCount;
    QStringList taken{Manifest::fileName()};
    QStringList notes;
    for (int step = 0; step < items.size(); ++step) {
        const Item &item = items.at(step);
        const QString kind = kindWord(item.kind);
        context.console().progress(
            step + 1, items.size(),
            item.slot ? QStringLiteral("%1 file in slot %2").arg(kind).arg(item.slot)
                      : kind + QStringLiteral(" file"));
        const StoredFile file = StoredFile::read(link, item.kind, item.slot - 1);
        if (file.error != TesterLink::Error::None)
            return context.linkFailed(file.error);
        if (!file.isOfKind()) {
            // A used slot must give a product file; other files a tester may lack.
            if (item.kind == FileKind::Product)
                return context.fail(Failed, QStringLiteral("Slot %1 did not read as a product "
                                                           "file; no backup was made.")
                                                .arg(item.slot));
            notes << QStringLiteral("The KVL holds no %1 file; it is left out.").arg(kind);
            continue;
        }
        const QString name = uniqueName(pcFileName(file.lines, item.slot), taken);
        taken << name;
        if (const QString problem = writeDurably(QDir(scratch.path()).filePath(name), file.bytes);
            !problem.isEmpty())
            return context.fail(Failed, problem);
        manifest.files << Manifest::Entry{name, item.kind, item.slot,
                                          Manifest::sha256Of(file.bytes)};
    }
    context.console().endProgress();

    const QJsonObject manifestJson = manifest.toJson();
    if (const QString problem = writeDurably(QDir(scratch.path()).filePath(Manifest::fileName()),
                                             QJsonDocument(manifestJson).toJson());
        !problem.isEmpty())
        return context.fail(Failed, problem);
    // rename() also takes the place of an empty folder.
    if (std::rename(QFile::encodeName(scratch.path()).constData(),
                    QFile::encodeName(target).constData()) != 0)
        return context.fail(
            Failed, QStringLiteral("Cannot rename %1 to %2: %3")
                        .arg(scratch.path(), target, QString::fromLocal8Bit(std::strerror(errno))));
    scratch.setAutoRemove(false);

    for (const QString &note : notes)
        context.console().error(note);
    if (options.json) {
        context.printJson(
            {{QStringLiteral("directory"), target}, {QStringLiteral("manifest"), manifestJson}});
        return Done;
    }
    context.console().print(QStringLiteral("Backed up %1 files of the KVL %2 into %3:")
                                .arg(manifest.files.size())
                                .arg(manifest.serialNumber, target));
    for (const Manifest::Entry &entry : manifest.files) {
        QString line =
            QStringLiteral("  ") + entry.file + QStringLiteral("  (") + kindWord(entry.kind);
        if (entry.slot)
            line += QStringLiteral(", slot %1").arg(entry.slot);
        context.console().print(line + QLatin1Char(')'));
    }
    return Done;
}
