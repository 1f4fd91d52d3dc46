/*
 * Brings files from a held tester and from a PC folder into the same SetFile form. On both sides
 * `text` holds the content as the tester gives it back, so like can be set against like.
 * TesterFiles::read() goes through the used slots, then the other kinds, and stops at the first
 * failed exchange. readFolder() treats a folder with a manifest as a backup that must be good as a
 * whole, and takes any other folder file by file, noting what it skips.
 */
#include "tester/FileSet.h"

#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/ViewerText.h"
#include "tester/OutgoingFile.h"
#include "tester/ReportProtocol.h"
#include "tester/StoredFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

// The first match wins, and null means the set has no such file. The pointer leads into `files`,
// so it must not be kept across a change of that list.
const SetFile *FileSet::single(FileKind kind) const
{
    for (const SetFile &file : files) {
        if (file.kind == kind)
            return &file;
    }
    return nullptr;
}

QList<const SetFile *> FileSet::products() const
{
    QList<const SetFile *> result;
    for (const SetFile &file : files) {
        if (file.isProduct())
            result << &file;
    }
    return result;
}

// The name is the third line, index 2; a file with fewer lines gives an empty name and no error.
QByteArray productNameLine(const QStringList &lines)
{
    return ReportProtocol::asReadBack(lines.value(2).toLatin1());
}

// Files read before a failure stay in `set`. A caller must look at both `error` and
// `emptyProductSlot` before taking the set as complete, since a used slot without a product file
// leaves `error` at None.
TesterFiles TesterFiles::read(TesterLink &link, const QList<FileKind> &kinds,
                              const Progress &progress)
{
    TesterFiles result;
    result.state = TesterState::read(link);
    result.error = result.state.error;
    if (result.error != TesterLink::Error::None)
        return result;
    const QList<TesterLink::Slot> &slotList = result.state.listing.entries;
    // One step for each used slot and one for each kind asked for: three used slots with the
    // language and key files make 5.
    const int steps = result.state.listing.usedSlots() + int(kinds.size());
    int step = 0;
    for (int i = 0; i < slotList.size(); ++i) {
        if (slotList.at(i).isFree())
            continue;
        if (progress)
            progress(++step, steps, QStringLiteral("product file in slot %1").arg(i + 1));
        const StoredFile stored = StoredFile::read(link, FileKind::Product, i);
        if (stored.error != TesterLink::Error::None) {
            result.error = stored.error;
            return result;
        }
        if (!stored.isOfKind()) {
            // A used slot must give a product file; a tester that does not is not read on.
            result.emptyProductSlot = i + 1;
            return result;
        }
        // The listing counts slots from 0 and a SetFile from 1, so index 0 becomes slot 1. What
        // was read is already in read-back form, so the same bytes fill both byte fields.
        result.set.files << SetFile{
            FileKind::Product, i + 1,        QString(),   slotList.at(i).nameLine,
            stored.bytes,      stored.bytes, stored.lines};
    }
    for (const FileKind kind : kinds) {
        if (kind == FileKind::Product)
            continue;
        if (progress)
            progress(++step, steps, kindWord(kind) + QStringLiteral(" file"));
        const StoredFile stored = StoredFile::read(link, kind);
        if (stored.error != TesterLink::Error::None) {
            result.error = stored.error;
            return result;
        }
        // A tester may lack a file of a kind: its reply is then no file.
        if (stored.isOfKind())
            result.set.files << SetFile{
                kind, 0, QString(), QByteArray(), stored.bytes, stored.bytes, stored.lines};
    }
    return result;
}

namespace {

SetFile folderFile(const QString &name, FileKind kind, const QByteArray &fileBytes)
{
    const OutgoingFile outgoing = OutgoingFile::fromBytes(fileBytes);
    SetFile file;
    file.kind = kind;
    file.file = name;
    file.lines = outgoing.lines;
    file.bytes = outgoing.bytes;
    // `bytes` is what a send carries and `text` what would come back: a byte 0xE9 stays in the
    // first and is missing from the second.
    file.text = ReportProtocol::asReadBack(outgoing.bytes);
    if (kind == FileKind::Product)
        file.nameLine = productNameLine(outgoing.lines);
    return file;
}

} // namespace

std::optional<FileSet> readFolder(const QString &folder, QString *problem)
{
    const QDir dir(folder);
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
        *problem = QStringLiteral("%1: %2.").arg(
            folder, QString::fromLocal8Bit(std::strerror(info.exists() ? ENOTDIR : ENOENT)));
        return std::nullopt;
    }
    FileSet set;
    // exists() follows links and is false for a dangling one. The isSymLink() test sends such a
    // manifest to loadChecked() too, so the folder is not quietly read as a plain one.
    if (QFileInfo::exists(dir.filePath(Manifest::fileName())) ||
        QFileInfo(dir.filePath(Manifest::fileName())).isSymLink()) {
        QList<QByteArray> contents;
        set.backup = Manifest::loadChecked(folder, &contents, problem);
        if (!set.backup)
            return std::nullopt;
        for (int i = 0; i < contents.size(); ++i) {
            // `contents` and the manifest's `files` are paired by index, so neither may be
            // reordered or filtered before this loop.
            const Manifest::Entry &entry = set.backup->files.at(i);
            const PcFile::Check check = PcFile::check(contents.at(i));
            SetFile file = folderFile(entry.file, entry.kind, contents.at(i));
            // One bad file, or one whose first line is not of the kind the manifest gives, rejects
            // the whole backup; a plain folder would only skip it.
            if (check != PcFile::Check::Ok || !isKindLine(file.lines.value(0), entry.kind)) {
                *problem = QStringLiteral("%1 in the backup is no good %2 file.")
                               .arg(entry.file, kindWord(entry.kind));
                return std::nullopt;
            }
            set.files << file;
        }
        return set;
    }
    // System and Hidden bring in dangling links, pipes and dot files, which the loop can then name
    // in `skipped`; without these filters they would be left out without a word. Sorting by name
    // sets the order of the set.
    const QStringList names = dir.entryList({QStringLiteral("*.txt")},
                                            QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const PcFile::Loaded loaded = PcFile::load(path, PcFile::Follow::NoLinks);
        QString why;
        if (loaded.error == ELOOP)
            why = QStringLiteral("a symbolic link");
        else if (loaded.error != 0)
            why = QString::fromLocal8Bit(std::strerror(loaded.error));
        else if (loaded.notRegular)
            why = QStringLiteral("not a regular file");
        else if (const PcFile::Check check = PcFile::check(loaded.bytes);
                 check != PcFile::Check::Ok)
            why = PcFile::warning(check);
        if (!why.isEmpty()) {
            set.skipped << QStringLiteral("%1: %2").arg(name, why);
            continue;
        }
        const auto kind = kindOf(viewerLines(loaded.bytes).value(0), AllKindsOrder);
        set.files << folderFile(name, *kind, loaded.bytes);
    }
    return set;
}
