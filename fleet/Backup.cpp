#include "fleet/Backup.h"

#include "files/CreateFolders.h"
#include "files/DiskFile.h"
#include "files/FileLock.h"
#include "files/KindWords.h"
#include "files/PcFileName.h"
#include "files/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QString kPartialTag = QStringLiteral(".partial-");
const QString kMarkerName = QStringLiteral(".kvl-unfinished-backup");
// Written first into every partial folder and taken out just before the folder
// is renamed into place: a folder without it was not made by a backup, whatever
// its name, and is never removed. Its writer holds a FileLock on it, which the
// system lets go however the writer ends, so a marker whose lock can be taken
// is in a folder nobody writes any more.
const QByteArray kMarkerText = "An unfinished backup of a KVL tester by kvlctl or the KVL USB "
                               "Utility; removed when found with no program writing it.\n";

Failure cancelledFailure()
{
    Failure failure =
        Failure::of(Failure::What::Stopped, QStringLiteral("The backup was cancelled; no folder "
                                                           "was made."));
    failure.cancelled = true;
    return failure;
}

// On disk for good before the folder is renamed into place.
QString writeDurably(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size())
        return QStringLiteral("Cannot write %1: %2.").arg(path, file.errorString());
    if (const std::error_code error = DiskFile::syncToDisk(file))
        return QStringLiteral("Cannot write %1: %2.").arg(path, systemMessage(error));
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

// Waited for by a backup's writer, on a marker only it knows of yet.
constexpr int kMarkerLockMs = 5000;

// A share's root ("//server/share", which cleanPath() keeps only on Windows): nothing can be
// made above it, and whether it is there only the system can say.
bool isShareRoot(const QString &folder)
{
    return folder.startsWith(QLatin1String("//")) && folder.count(QLatin1Char('/')) == 3;
}

// `path` and the folders above it that do not exist yet, from the top down.
QStringList missingFolders(const QString &path)
{
    QStringList missing;
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!isShareRoot(at) && !QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    return missing;
}

// The folders a backup made above its target go again, the deepest first,
// unless the backup is whole. rmdir takes an empty folder only: whatever
// someone else put into one meanwhile stays, and so does that folder.
class MadeFolders
{
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders &) = delete;
    MadeFolders &operator=(const MadeFolders &) = delete;
    ~MadeFolders()
    {
        if (m_keep)
            return;
        for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it)
            QDir().rmdir(*it);
    }
    // Makes `path` and the folders above it; the system's reason when it could not.
    QString make(const QString &path) { return createFolders(path, &m_paths); }
    void keep() { m_keep = true; }

private:
    QStringList m_paths;
    bool m_keep = false;
};

} // namespace

QString partialMarkerName()
{
    return kMarkerName;
}

QByteArray partialMarkerText()
{
    return kMarkerText;
}

namespace {

// True when `path` holds the marker, as a plain file with exactly its text.
bool hasMarker(const QString &path)
{
    const QFileInfo info(QDir(path).filePath(kMarkerName));
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile marker(info.filePath());
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    return marker.read(kMarkerText.size() + 1) == kMarkerText;
}

// Takes out the files a backup writes and then the folder; anything else in it
// (a folder, a link) is not the backup's, and the folder is then left as it is.
// The marker's lock goes before the marker: a file still open cannot be removed
// everywhere. Nobody takes it up meanwhile, since no writer comes back to a folder.
bool removePartial(const QString &path, FileLock &markerLock)
{
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            return false;
    }
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() != kMarkerName && !QFile::remove(entry.filePath()))
            return false;
    }
    // The marker last: a removal cut short leaves a folder that is still known.
    markerLock.unlock();
    return QFile::remove(dir.filePath(kMarkerName)) && QDir().rmdir(path);
}

} // namespace

QStringList removeStalePartials(const QString &parent)
{
    QStringList left;
    const QDir dir(parent);
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + kPartialTag + QLatin1Char('*')},
                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        FileLock markerLock;
        if (markerLock.tryLock(dir.filePath(name + QLatin1Char('/') + kMarkerName),
                               FileLock::Kind::Existing) != FileLock::Result::Taken)
            continue; // still being written, no backup's, or not a folder we may look into
        if (hasMarker(path) && !removePartial(path, markerLock))
            left << path;
    }
    return left;
}

Failure checkBackupTarget(const QString &target)
{
    const QString absolute = QDir(target).absolutePath();
    const QFileInfo info(absolute);
    if (info.exists() && (!info.isDir() || !QDir(absolute).isEmpty()))
        return Failure::of(
            Failure::What::Folder,
            QStringLiteral("%1 already exists; back up into a new folder.").arg(target));
    // Nothing is made yet: a backup that does not come about leaves no folder.
    const QString parent = info.absolutePath();
    const QStringList missing = missingFolders(parent);
    if (missing.isEmpty()) {
        // Qt takes a share's root for there without asking the network: the system is asked.
        if (const std::error_code error =
                isShareRoot(parent) ? DiskFile::mayCreateIn(parent) : std::error_code();
            error)
            return Failure::of(Failure::What::Folder,
                               QStringLiteral("Cannot create the folder %1: %2.")
                                   .arg(parent, systemMessage(error)));
        return Failure();
    }
    const QString above = QFileInfo(missing.constFirst()).absolutePath();
    const std::error_code error = QFileInfo(above).isDir() || isShareRoot(above)
                                      ? DiskFile::mayCreateIn(above)
                                      : std::make_error_code(std::errc::not_a_directory);
    if (error)
        return Failure::of(
            Failure::What::Folder,
            QStringLiteral("Cannot create the folder %1: %2.").arg(parent, systemMessage(error)));
    return Failure();
}

namespace {

// Why the files read are not all of one tester, as a Folder failure, or none: a key file that
// changed between reads (another tester swapped in, or one that answers as it likes) would
// file one tester's backup under another's name.
Failure identityChange(TesterLink &link, const TesterFiles &files, const BackupOptions &options)
{
    const TesterLink::Identity &before = files.state.identity;
    auto refused = [](const QString &why) {
        return Failure::of(Failure::What::Folder,
                           QStringLiteral("The KVL's identity changed during the backup: %1; no "
                                          "backup was made.")
                               .arg(why));
    };
    auto named = [](const QString &serial, const QString &model) {
        return QStringLiteral("\"%1\" (%2)").arg(serial, model);
    };
    if (!options.expectedSerial.isNull() && before.serialNumber != options.expectedSerial)
        return refused(QStringLiteral("it was \"%1\" when it was taken, and %2 when the backup "
                                      "began")
                           .arg(options.expectedSerial, named(before.serialNumber, before.model)));
    const TesterLink::Identity after = link.readIdentity();
    if (after.error != TesterLink::Error::None)
        return Failure::of(after.error);
    if (after.serialNumber != before.serialNumber || after.model != before.model)
        return refused(QStringLiteral("it was %1 before its files were read, and %2 after")
                           .arg(named(before.serialNumber, before.model),
                                named(after.serialNumber, after.model)));
    if (const SetFile *key = files.set.single(FileKind::Key)) {
        const QStringList lines = key->lines();
        if (lines.value(1) != before.serialNumber || lines.value(2) != before.model)
            return refused(QStringLiteral("its key file names %1, and its identity %2")
                               .arg(named(lines.value(1), lines.value(2)),
                                    named(before.serialNumber, before.model)));
    }
    return {};
}

} // namespace

BackupResult backupTester(TesterLink &link, const QString &target, const BackupOptions &options,
                          const Progress &progress, const CancelCheck &cancelled)
{
    BackupResult result;
    result.directory = QDir(target).absolutePath();
    if (result.failure = checkBackupTarget(target); result.failure.failed())
        return result;
    const QFileInfo targetInfo(result.directory);
    const QString parent = targetInfo.absolutePath();
    for (const QString &stale : removeStalePartials(parent))
        result.notes << QStringLiteral("%1 is left from an earlier backup and could not be "
                                       "removed.")
                            .arg(stale);

    // Every kind held once; a kind read only in Engineering Mode only then.
    QList<FileKind> kinds;
    for (const FileKindInfo &info : FileKinds) {
        if (!info.inSlots && (!info.engineeringRead || options.engineering))
            kinds << info.kind;
    }
    const TesterFiles files = TesterFiles::read(link, kinds, progress, cancelled);
    if (files.cancelled) {
        result.failure = cancelledFailure();
        return result;
    }
    if (files.error != TesterLink::Error::None) {
        result.failure = Failure::of(files.error);
        return result;
    }
    if (files.emptyProductSlot) {
        result.failure = Failure::of(Failure::What::EmptySlot,
                                     QStringLiteral("Slot %1 did not read as a product file; no "
                                                    "backup was made.")
                                         .arg(files.emptyProductSlot));
        return result;
    }
    if (result.failure = identityChange(link, files, options); result.failure.failed())
        return result;
    for (const FileKind kind : std::as_const(kinds)) {
        if (!files.set.single(kind))
            result.notes
                << QStringLiteral("The KVL holds no %1 file; it is left out.").arg(kindWord(kind));
    }

    // The other kinds first, then the products in slot order.
    QList<const SetFile *> order;
    for (const FileKind kind : std::as_const(kinds)) {
        if (const SetFile *file = files.set.single(kind))
            order << file;
    }
    order << files.set.products();
    // A backup holds at least one file: restore and diff refuse an empty one.
    if (order.isEmpty()) {
        result.failure = Failure::of(Failure::What::Folder,
                                     QStringLiteral("The KVL sent no file; no backup was made."));
        return result;
    }

    // Written beside the target and renamed at the end.
    MadeFolders made;
    if (const QString why = made.make(parent); !why.isEmpty()) {
        result.failure =
            Failure::of(Failure::What::Folder,
                        QStringLiteral("Cannot create the folder %1: %2.").arg(parent, why));
        return result;
    }
    QTemporaryDir scratch(parent + QStringLiteral("/.") + targetInfo.fileName() + kPartialTag +
                          QStringLiteral("XXXXXX"));
    if (!scratch.isValid()) {
        result.failure = Failure::of(
            Failure::What::Folder,
            QStringLiteral("Cannot create a folder in %1: %2.").arg(parent, scratch.errorString()));
        return result;
    }
    const QString marker = QDir(scratch.path()).filePath(kMarkerName);
    FileLock markerLock;
    QString problem;
    if (markerLock.tryLock(marker, FileLock::Kind::Made, kMarkerLockMs) != FileLock::Result::Taken)
        problem = QStringLiteral("Cannot lock %1: %2.").arg(marker, markerLock.reason());
    else
        problem = writeDurably(marker, kMarkerText);
    Manifest &manifest = result.manifest;
    manifest.serialNumber = files.state.identity.serialNumber;
    manifest.model = files.state.identity.model;
    manifest.date = QDateTime::currentDateTimeUtc();
    manifest.slotCount = files.state.listing.slotCount;
    QStringList taken{Manifest::fileName(), kMarkerName};
    QSet<QByteArray> hashes;
    bool stopped = false;
    for (const SetFile *file : std::as_const(order)) {
        if (!problem.isEmpty())
            break;
        if (cancelled && cancelled()) {
            stopped = true;
            problem = cancelledFailure().detail;
            break;
        }
        const QByteArray sha = Manifest::sha256Of(file->bytes());
        if (hashes.contains(sha)) {
            // A restore sends each text once: the same product twice is kept once.
            result.notes << QStringLiteral("Slot %1 holds the same product file as an earlier "
                                           "slot; it is kept once.")
                                .arg(file->slot);
            continue;
        }
        hashes.insert(sha);
        const QString name = uniqueName(pcFileName(file->lines(), file->slot), taken);
        taken << name;
        if (problem = writeDurably(QDir(scratch.path()).filePath(name), file->bytes());
            !problem.isEmpty())
            break;
        manifest.files << Manifest::Entry{name, file->kind, file->slot, file->nameLine, sha};
    }
    if (problem.isEmpty())
        problem = writeDurably(QDir(scratch.path()).filePath(Manifest::fileName()),
                               QJsonDocument(manifest.toJson()).toJson());
    // The folder is whole: it is no longer one to remove when found. Letting go of the lock
    // removes the marker.
    markerLock.unlock();
    if (problem.isEmpty() && QFileInfo::exists(marker))
        problem = QStringLiteral("Cannot remove %1.").arg(marker);
    // Also in the place of an empty folder.
    if (const std::error_code error = problem.isEmpty()
                                          ? DiskFile::renameFolder(scratch.path(), result.directory)
                                          : std::error_code();
        error)
        problem = QStringLiteral("Cannot rename %1 to %2: %3.")
                      .arg(scratch.path(), result.directory, systemMessage(error));
    if (!problem.isEmpty()) {
        result.failure = stopped ? cancelledFailure() : Failure::of(Failure::What::Folder, problem);
        result.unfinishedRemoved = scratch.remove();
        if (!result.unfinishedRemoved)
            result.notes << QStringLiteral("The unfinished backup folder %1 could not be removed.")
                                .arg(scratch.path());
    }
    if (problem.isEmpty())
        made.keep();
    scratch.setAutoRemove(false);
    return result;
}
