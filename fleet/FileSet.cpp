#include "fleet/FileSet.h"

#include "files/AnsiText.h"
#include "files/DiskFile.h"
#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/ProductNames.h"
#include "files/SystemError.h"
#include "tester/SendCheck.h"
#include "tester/StoredFile.h"
#include "tester/TesterSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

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

TesterFiles TesterFiles::read(TesterLink &link, const QList<FileKind> &kinds,
                              const Progress &progress, const CancelCheck &cancelled)
{
    TesterFiles result;
    // `progress` and `cancelled` may let devices come and go (a dialog's events):
    // the files are all of the tester held when the read began, or the read fails.
    const quint64 held = link.generation();
    auto stillHeld = [&] {
        if (link.isConnected() && link.generation() == held)
            return true;
        result.error = TesterLink::Error::NoTester;
        return false;
    };
    result.state = TesterState::read(link);
    result.error = result.state.error;
    if (result.error != TesterLink::Error::None)
        return result;
    const QList<TesterLink::Slot> &slotList = result.state.listing.entries;
    const int steps = result.state.listing.usedSlots() + int(kinds.size());
    int step = 0;
    for (int i = 0; i < slotList.size(); ++i) {
        if (slotList.at(i).isFree())
            continue;
        if (cancelled && cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (progress)
            progress(++step, steps, QStringLiteral("product file in slot %1").arg(i + 1));
        if (!stillHeld())
            return result;
        const StoredFile stored = StoredFile::read(link, FileKind::Product, SlotNumber{i + 1});
        if (stored.error != TesterLink::Error::None) {
            result.error = stored.error;
            return result;
        }
        if (!stored.isOfKind()) {
            // A used slot must give a product file; a tester that does not is not read on.
            result.emptyProductSlot = i + 1;
            return result;
        }
        SetFile file;
        file.slot = i + 1;
        file.content = stored;
        file.nameLine = slotList.at(i).nameLine;
        file.text = stored.bytes;
        result.set.files << file;
    }
    for (const FileKind kind : kinds) {
        if (fileKindInfo(kind).inSlots)
            continue;
        if (cancelled && cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (progress)
            progress(++step, steps, kindWord(kind) + QStringLiteral(" file"));
        if (!stillHeld())
            return result;
        const StoredFile stored = StoredFile::read(link, kind);
        if (stored.error != TesterLink::Error::None) {
            result.error = stored.error;
            return result;
        }
        // A tester may lack a file of a kind: its reply is then no file.
        if (stored.isOfKind()) {
            SetFile file;
            file.kind = kind;
            file.content = stored;
            file.text = stored.bytes;
            result.set.files << file;
        }
    }
    return result;
}

namespace {

SetFile folderFile(const QString &name, const FileText &content)
{
    SetFile file;
    file.kind = *content.kind;
    file.file = name;
    file.content = content;
    file.text = TesterSession::asStored(content.bytes);
    if (file.isProduct())
        file.nameLine = storedNameLine(content);
    return file;
}

} // namespace

namespace {

const QString kIgnoreFile = QStringLiteral(".kvlignore");

// The names the folder's owner leaves out of a folder: every hidden name (a
// leading dot: .git, .kvlignore itself, an editor's or a file manager's own
// files), and each name or pattern (`*`, `?`) on a line of .kvlignore, with
// blank lines and lines starting with `#` left out. Letter case never matters,
// as it does not to a user who saves WHEAT.TXT on Windows.
class IgnoredNames
{
public:
    bool contains(const QString &name) const
    {
        if (name.startsWith(QLatin1Char('.')))
            return true;
        for (const QRegularExpression &pattern : m_patterns) {
            if (pattern.match(name).hasMatch())
                return true;
        }
        return false;
    }

    // The folder's ignore file, when it has one; a Folder failure when it has
    // one that cannot be read, since the names it lists would then count.
    static Outcome<IgnoredNames> read(const QDir &dir, const QStringList &names)
    {
        IgnoredNames ignored;
        if (!names.contains(kIgnoreFile))
            return ignored;
        const QString path = dir.filePath(kIgnoreFile);
        const PcFile::Loaded loaded = PcFile::load(path, PcFile::Follow::NoLinks);
        QString why;
        if (loaded.error == std::errc::too_many_symbolic_link_levels)
            why = QStringLiteral("it is a symbolic link");
        else if (loaded.error)
            why = systemMessage(loaded.error);
        else if (loaded.notRegular)
            why = QStringLiteral("it is not a regular file");
        else if (loaded.bytes.size() >= PcFile::MaxSize)
            why = QStringLiteral("it is too large");
        if (!why.isEmpty())
            return Failure::of(Failure::What::Folder,
                               QStringLiteral("%1 cannot be read: %2.").arg(path, why));
        for (const QByteArray &raw : loaded.bytes.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            ignored.m_patterns << QRegularExpression(
                QRegularExpression::wildcardToRegularExpression(line),
                QRegularExpression::CaseInsensitiveOption);
        }
        return ignored;
    }

private:
    QList<QRegularExpression> m_patterns;
};

// Why a file of a folder of PC files is not used, or empty when it is read.
QString whyNotRead(const QString &path, const QString &name, QByteArray *bytes)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QStringLiteral("a folder, whose files are not read; list it in %1 to leave it out")
            .arg(kIgnoreFile);
    if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return QStringLiteral("not named *.txt; rename it, or list it in %1 to leave it out")
            .arg(kIgnoreFile);
    const PcFile::Loaded loaded = PcFile::load(path, PcFile::Follow::NoLinks);
    if (loaded.error == std::errc::too_many_symbolic_link_levels)
        return QStringLiteral("a symbolic link");
    if (loaded.error)
        return systemMessage(loaded.error);
    if (loaded.notRegular)
        return QStringLiteral("not a regular file");
    if (const PcFile::Check check = PcFile::check(loaded.bytes); check != PcFile::Check::Ok)
        return PcFile::warning(check);
    *bytes = loaded.bytes;
    return QString();
}

} // namespace

Outcome<FileSet> readFolder(const QString &folder)
{
    auto fail = [](const QString &why) { return Failure::of(Failure::What::Folder, why); };
    const QDir dir(folder);
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
        return fail(QStringLiteral("%1: %2.").arg(
            folder, systemMessage(std::make_error_code(
                        info.exists() ? std::errc::not_a_directory
                                      : std::errc::no_such_file_or_directory))));
    }
    std::error_code error;
    const std::optional<QStringList> listed = DiskFile::listFolder(folder, &error);
    if (!listed)
        return fail(QStringLiteral("%1 cannot be read: %2.").arg(folder, systemMessage(error)));
    const Outcome<IgnoredNames> ignored = IgnoredNames::read(dir, *listed);
    if (!ignored)
        return ignored.failure();
    FileSet set;
    if (listed->contains(Manifest::fileName())) {
        const Outcome<Manifest::Checked> checked = Manifest::loadChecked(folder);
        if (!checked)
            return checked.failure();
        Outcome<FileSet> backup = backupFileSet(checked->manifest, checked->contents);
        if (!backup)
            return backup.failure();
        QStringList inManifest{Manifest::fileName()};
        for (const Manifest::Entry &entry : checked->manifest.files)
            inManifest << entry.file;
        // A file added to a backup by hand would be left out of a restore or a
        // sync without a word, and a prune would delete its product.
        for (const QString &name : *listed) {
            if (!inManifest.contains(name) && !ignored->contains(name))
                return fail(QStringLiteral("%1 is not in the backup's %2; remove it, or list it "
                                           "in %3 to leave it out.")
                                .arg(dir.filePath(name), Manifest::fileName(), kIgnoreFile));
        }
        return backup;
    }
    for (const QString &name : *listed) {
        if (ignored->contains(name))
            continue;
        QByteArray bytes;
        const QString why = whyNotRead(dir.filePath(name), name, &bytes);
        if (!why.isEmpty())
            set.skipped << SkippedFile{name, why};
        else
            set.files << folderFile(name, FileText::fromBytes(bytes));
    }
    return set;
}

Outcome<FileSet> backupFileSet(const Manifest &manifest, const QList<QByteArray> &contents)
{
    FileSet set;
    set.backup = manifest;
    for (int i = 0; i < contents.size() && i < manifest.files.size(); ++i) {
        const Manifest::Entry &entry = manifest.files.at(i);
        const FileText content = FileText::fromBytes(contents.at(i));
        if (PcFile::check(contents.at(i)) != PcFile::Check::Ok || !content.isOfKind(entry.kind))
            return Failure::of(Failure::What::Folder,
                               QStringLiteral("%1 in the backup is no good %2 file.")
                                   .arg(entry.file, kindWord(entry.kind)));
        set.files << folderFile(entry.file, content);
    }
    return set;
}

namespace {

QString whyNotOneSet(const QString &folder, const FileSet &set)
{
    const QDir dir(folder);
    // A file's path in the words the folder was given in: QDir joins with '/' on every system,
    // so a folder given with Windows' '\\' keeps it for its files.
    const bool native = QDir::toNativeSeparators(folder) == folder;
    auto filePath = [&dir, native](const QString &file) {
        return native ? QDir::toNativeSeparators(dir.filePath(file)) : dir.filePath(file);
    };
    if (!set.skipped.isEmpty()) {
        const SkippedFile &first = set.skipped.constFirst();
        // A sentence, as the words that follow it (" Nothing was sent.") are one.
        QString why = first.why.trimmed();
        if (!why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        return QStringLiteral("%1 cannot be used: %2").arg(filePath(first.file), why);
    }
    QHash<QByteArray, const SetFile *> byName;
    QHash<FileKind, const SetFile *> singles;
    for (const SetFile &file : set.files) {
        const QString path = filePath(file.file);
        if (file.isProduct()) {
            if (file.nameLine.isEmpty())
                return path + QStringLiteral(": ") + emptyNameWords();
            const SetFile *other = byName.value(file.nameLine);
            if (other && !(set.backup && other->text == file.text))
                return QStringLiteral("%1 and %2 name one product, \"%3\"; the KVL holds a "
                                      "product once.")
                    .arg(filePath(other->file), path,
                         decodeProductName(QString::fromLatin1(file.nameLine)).name);
            byName.insert(file.nameLine, &file);
            continue;
        }
        if (const SetFile *other = singles.value(file.kind))
            return QStringLiteral("%1 and %2 are both %3 files; the KVL holds one.")
                .arg(filePath(other->file), path, kindWord(file.kind));
        singles.insert(file.kind, &file);
    }
    return QString();
}

} // namespace

Failure folderProblem(const QString &folder, const FileSet &set)
{
    const QString why = whyNotOneSet(folder, set);
    return why.isEmpty() ? Failure() : Failure::of(Failure::What::Folder, why);
}
