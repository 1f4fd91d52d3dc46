/*
 * Keeps the backups of testers as commits in a git repository that several stations can share
 * through a remote. Each station writes two refs of its own: records, with a commit when a
 * tester's files changed, and sightings, with a commit for each backup. open() settles the
 * repository, station name and remote that the other methods use; lock() comes before record(),
 * which writes both commits in one fast-import stream, and publish() pushes them and fetches the
 * other stations' refs. Reading goes from refs() through readObjects(), which checks type and size
 * before bytes are taken, since other stations' data is read the same way.
 */
#include "fleet/History.h"

#include "fleet/HistoryFiles.h"
#include "fleet/HistoryRecord.h"

#include "files/CreateFolders.h"
#include "files/FileLock.h"
#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/ProductNames.h"
#include "files/SerialFolderName.h"
#include "files/SystemError.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Records lie under refs/heads, so a plain clone or fetch brings them as branches. Sightings lie
// outside it and travel by the refspec that open() adds to the remote.
const QString kRecordsPrefix = QStringLiteral("refs/heads/kvl/");
const QString kSightingsPrefix = QStringLiteral("refs/kvl/sightings/");
const QString kRemoteSightingsPrefix = QStringLiteral("refs/kvl/remote-sightings/");
// The refs of the layout before this one: one branch for all, sightings beside it.
const QString kOldSeenPrefix = QStringLiteral("refs/kvl/seen/");
const QString kOldRemoteSeenPrefix = QStringLiteral("refs/kvl/remote-seen/");
const QString kScratchPrefix = QStringLiteral("kvl-backup-");
const QString kInUse = QStringLiteral(".in-use");

// What is read from a record of another station: anything larger is no record of ours.
constexpr qint64 kMaxCommitSize = 64 * 1024;
// The limit for one tester's folder. A station's sightings, with one tree entry per tester, may
// take 64 times as much, 4 MiB.
constexpr qint64 kMaxTreeSize = 64 * 1024;
// A sighting lists up to HistorySightingText::MaxDays days, each 13 bytes in compact JSON with its
// quotes and comma. Should MaxDays grow, this limit must leave room for it, or readers skip the
// sighting.
constexpr qint64 kMaxSightingSize = 4096;
// rev-list gives the newest commits first, so past this number the oldest records are the ones
// left out.
constexpr int kMaxRecordsPerStation = 1000000;
// latest() tries one record of each unsettled tester per round, so a tester whose 16 newest
// records all fail to read is left out of its result.
constexpr int kMaxRounds = 16;
// With more pack files than this, record() asks git to put them together; each fast-import there
// adds a pack, because unpacking is turned off.
constexpr int kMaxPacks = 50; // as git's own gc.autoPackLimit // records passed over for one
                              // tester, at most, in one reading

Failure fail(const QString &why)
{
    return Failure::of(Failure::What::History, why);
}

// A station's name is one part of a ref name, plain enough for any file system and any shell.
bool stationNameOk(const QString &name)
{
    // One leading character and up to 63 more make 64. The pattern alone would let "a..b",
    // "a.lock" and "a." through, which git refuses in a ref name, so the tests after it turn those
    // down.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(name).hasMatch() && !name.contains(QLatin1String("..")) &&
           !name.endsWith(QLatin1String(".lock")) && !name.endsWith(QLatin1Char('.'));
}

// One line of printable text, for a commit message that people read.
QString printable(QString text)
{
    // A serial number or file name may hold control characters; "A\nB" becomes "A?B", so it cannot
    // start a new line in a commit message or a warning.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text.trimmed();
}

QString productName(const QByteArray &nameLine)
{
    // Latin-1 turns each byte into one character, so no byte of the name is lost before
    // decodeProductName() reads it.
    return decodeProductName(QString::fromLatin1(nameLine)).name.trimmed();
}

// What changed from `before` to `now`: products by name, the other files by kind. A first
// backup has every file added.
QList<HistoryDifference> differences(const std::optional<Manifest> &before, const Manifest &now)
{
    // One name may stand on several products, so each name has a set of content hashes and a set
    // of slots. The other files are held by kind alone, with room for one of each.
    QMap<QByteArray, QSet<QByteArray>> oldProducts, newProducts;
    QMap<QByteArray, QSet<int>> oldSlots, newSlots;
    QMap<FileKind, QByteArray> oldOthers, newOthers;
    const auto collect = [](const Manifest &manifest, auto &products, auto &slotSets,
                            auto &others) {
        for (const Manifest::Entry &entry : manifest.files) {
            if (entry.kind == FileKind::Product) {
                products[entry.nameLine].insert(entry.sha256);
                slotSets[entry.nameLine].insert(entry.slot);
            } else {
                others.insert(entry.kind, entry.sha256);
            }
        }
    };
    // Without an earlier manifest the old maps stay empty, and each name and kind now present
    // comes out as "added".
    if (before)
        collect(*before, oldProducts, oldSlots, oldOthers);
    collect(now, newProducts, newSlots, newOthers);

    QList<HistoryDifference> found;
    const QString product = kindWord(FileKind::Product);
    // The names of both sides together, so that removed products are seen as well. They are sorted
    // because a QSet has no fixed order, and the same change must give the same list in the commit
    // message.
    QSet<QByteArray> names(oldProducts.keyBegin(), oldProducts.keyEnd());
    names.unite(QSet<QByteArray>(newProducts.keyBegin(), newProducts.keyEnd()));
    QList<QByteArray> sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const QByteArray &name : std::as_const(sorted)) {
        // The first test that holds decides, so content goes before place: a product that went
        // from slot 3 to slot 5 with the same hash is "moved", but with another hash as well it is
        // "changed". An empty verb means that nothing is different, and the name is left out.
        const QString verb = !oldProducts.contains(name)              ? QStringLiteral("added")
                             : !newProducts.contains(name)            ? QStringLiteral("removed")
                             : oldProducts[name] != newProducts[name] ? QStringLiteral("changed")
                             : oldSlots[name] != newSlots[name]       ? QStringLiteral("moved")
                                                                      : QString();
        if (!verb.isEmpty())
            found.append({verb, product, productName(name)});
    }
    // The other files go the same way by kind, without "moved", since no slot is kept for them.
    // They come after the products, in the order of the FileKind values.
    QSet<FileKind> kinds(oldOthers.keyBegin(), oldOthers.keyEnd());
    kinds.unite(QSet<FileKind>(newOthers.keyBegin(), newOthers.keyEnd()));
    QList<FileKind> kindList(kinds.cbegin(), kinds.cend());
    std::sort(kindList.begin(), kindList.end());
    for (const FileKind kind : std::as_const(kindList)) {
        const QString verb = !oldOthers.contains(kind)            ? QStringLiteral("added")
                             : !newOthers.contains(kind)          ? QStringLiteral("removed")
                             : oldOthers[kind] != newOthers[kind] ? QStringLiteral("changed")
                                                                  : QString();
        if (!verb.isEmpty())
            found.append({verb, kindWord(kind), QString()});
    }
    return found;
}

// The same in words for people, at most six of them.
QString whatChanged(const std::optional<Manifest> &before, const Manifest &now,
                    const QList<HistoryDifference> &found)
{
    QStringList phrases;
    if (!before) {
        int products = 0;
        for (const Manifest::Entry &entry : now.files)
            products += entry.kind == FileKind::Product;
        // A first backup is told by its number of products, not by a list in which each of them is
        // "added".
        phrases = {QStringLiteral("first backup, %1 %2")
                       .arg(products)
                       .arg(QLatin1String(products == 1 ? "product" : "products"))};
    } else {
        for (const HistoryDifference &difference : found)
            phrases << (difference.kind == kindWord(FileKind::Product)
                            ? QLatin1Char('"') + difference.name + QLatin1Char('"')
                            : difference.kind) +
                           QLatin1Char(' ') + difference.verb;
    }
    // differences() looks at hashes, slots and kinds. A file that has only another name changes
    // the folder's tree but gives no difference, and the message must still say something.
    if (phrases.isEmpty())
        phrases << QStringLiteral("files changed");
    constexpr int Shown = 6;
    if (phrases.size() > Shown) {
        // Nine phrases become the first six and "and 3 more".
        const qsizetype more = phrases.size() - Shown;
        phrases.resize(Shown);
        phrases << QStringLiteral("and %1 more").arg(more);
    }
    return phrases.join(QStringLiteral(", "));
}

// git's id of an object of this type and these bytes.
QByteArray objectId(const QByteArray &type, const QByteArray &bytes)
{
    // git hashes a header before the content: for the five bytes "hello" it is "blob 5" and a zero
    // byte. The id must agree with git's to the last digit, because record() compares it with
    // trees that git has stored.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(type + ' ' + QByteArray::number(bytes.size()) + '\0');
    hash.addData(bytes);
    return hash.result().toHex();
}

// git's id of a tree of these plain files: its entries in the order of their names' bytes.
QByteArray treeId(const QList<std::pair<QString, QByteArray>> &files)
{
    QList<std::pair<QByteArray, QByteArray>> entries;
    for (const auto &[name, bytes] : files)
        entries.append({name.toUtf8(), objectId("blob", bytes)});
    // Plain byte order is right here because the entries are all files; git sorts a folder as if
    // its name ended in "/", so folders could not simply be added to this list.
    std::sort(entries.begin(), entries.end());
    QByteArray tree;
    // An entry is the mode, a space, the name, a zero byte and the id as 20 raw bytes, not as its
    // 40 hex digits. The mode must be the one record() gives fast-import, or an unchanged folder
    // would seem changed.
    for (const auto &[name, blob] : std::as_const(entries))
        tree += "100644 " + name + '\0' + QByteArray::fromHex(blob);
    return objectId("tree", tree);
}

// The tree of each tester folder at this station's last record, kept in GIT_DIR/kvl-folders:
// its first line the record's commit, then one line per folder, "TREE FOLDER". Taken only
// while that commit is still the ref's value; anything else reads as empty.
struct FolderCache
{
    // The records commit that the folders belong to; empty when nothing is known.
    QString tip;
    // From a folder's name to the 40 hex digits of its tree. A folder that is not in here is
    // looked up in git.
    QMap<QString, QByteArray> folders;

    static FolderCache read(const QString &gitDir, const QString &tip)
    {
        FolderCache cache;
        if (tip.isEmpty())
            return cache;
        QFile file(gitDir + QStringLiteral("/kvl-folders"));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
            return cache;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // One comparison covers the whole file: when something else has moved the ref, no entry is
        // believed, not even for a folder that stayed the same.
        if (lines.value(0) != tip.toLatin1())
            return cache;
        cache.tip = tip;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            // 40 digits, a space and at least one character of a name. The empty piece after the
            // last line break fails this as well.
            if (line.size() > 41 && line.at(40) == ' ')
                cache.folders.insert(QString::fromUtf8(line.mid(41)), line.left(40));
        }
        return cache;
    }

    // Best effort: a cache that is not written is read as empty, and git is asked instead.
    void write(const QString &gitDir) const
    {
        QByteArray text = tip.toLatin1() + '\n';
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            text += it.value() + ' ' + it.key().toUtf8() + '\n';
        // QSaveFile puts the new text in place only at commit(). When a step before it fails, the
        // old file stays, and read() takes it only if it still names the ref's commit.
        QSaveFile file(gitDir + QStringLiteral("/kvl-folders"));
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            file.commit();
    }
};

// One object of a cat-file batch: its type and bytes, or why it is not there.
struct Object
{
    QByteArray type;
    QByteArray bytes;
    QString missing; // empty when read
};

// The objects `specs` name ("COMMIT:PATH", an id, ...) from one run of git, in their order.
// Fed only what the sizes checked before allow, or this station's own objects.
QList<Object> batchObjects(const GitRunner &git, const QList<QByteArray> &specs)
{
    // Full length from the start, so that object i answers spec i even when git gives nothing at
    // all.
    QList<Object> objects(specs.size());
    // git takes one spec per line: a spec with a line break in it would count as two and shift the
    // answers after it.
    QByteArray input;
    for (const QByteArray &spec : specs)
        input += spec + '\n';
    const GitResult batch =
        git.run({QStringLiteral("cat-file"), QStringLiteral("--batch")}, {}, input);
    qsizetype at = 0;
    for (Object &object : objects) {
        const qsizetype lineEnd = batch.out.indexOf('\n', at);
        const QList<QByteArray> header =
            lineEnd < 0 ? QList<QByteArray>() : batch.out.mid(at, lineEnd - at).split(' ');
        // A found object's header has three words: id, type and size. For one that is not there,
        // git repeats the spec and adds "missing". The spec may hold spaces from a folder's name,
        // so the last word is looked at and not just the count.
        if (header.size() == 2 || (header.size() > 1 && header.constLast() == "missing")) {
            // record() compares with these exact words to tell a tester that has no folder yet
            // from a read that failed; the two places must change together.
            object.missing = QStringLiteral("it is not in the repository");
            at = lineEnd + 1;
            continue;
        }
        bool ok = false;
        const qint64 size = header.size() == 3 ? header.at(2).toLongLong(&ok) : -1;
        // The announced size must lie within what git wrote. If the output was cut short, the
        // position goes to its end, and the objects after this one come out as not given either.
        if (!ok || size < 0 || lineEnd + 1 + size > batch.out.size()) {
            object.missing = QStringLiteral("git did not give it");
            at = batch.out.size();
            continue;
        }
        object.type = header.at(1);
        object.bytes = batch.out.mid(lineEnd + 1, size);
        // The size counts the content alone, and git adds a line break after it: with the header's
        // end at 50 and a size of 5, the bytes are 51 to 55 and the next header starts at 57.
        at = lineEnd + 1 + size + 1;
    }
    return objects;
}

// Reads `specs` in two runs of git: their types and sizes first, then the bytes of those of
// `type` no larger than `maxSize`. Anything else is named missing, with the reason.
QList<Object> readObjects(const GitRunner &git, const QList<QByteArray> &specs,
                          const QByteArray &type, qint64 maxSize)
{
    QList<Object> objects(specs.size());
    if (specs.isEmpty())
        return objects;
    QByteArray input;
    for (const QByteArray &spec : specs)
        input += spec + '\n';
    // --batch-check gives types and sizes without content, so an oversized object from another
    // station is turned down before its bytes are held in memory.
    const GitResult checked =
        git.run({QStringLiteral("cat-file"), QStringLiteral("--batch-check")}, {}, input);
    const QList<QByteArray> lines = checked.out.split('\n');
    QList<QByteArray> wanted;
    QList<int> wantedIndex;
    for (int i = 0; i < specs.size(); ++i) {
        const QList<QByteArray> fields =
            i < lines.size() ? lines.at(i).split(' ') : QList<QByteArray>();
        // A missing spec with a space in it, "COMMIT:A B missing", also splits into three words;
        // its first word is longer than 40 characters and gives it away. When the run itself
        // failed, each spec ends here.
        if (!checked.ok() || fields.size() != 3 || fields.at(0).size() != 40) {
            objects[i].missing = QStringLiteral("it is not in the repository");
            continue;
        }
        if (fields.at(1) != type) {
            objects[i].missing =
                QStringLiteral("it is a %1 where a %2 belongs")
                    .arg(QString::fromLatin1(fields.at(1)), QString::fromLatin1(type));
            continue;
        }
        bool ok = false;
        const qint64 size = fields.at(2).toLongLong(&ok);
        // A size equal to the limit is still taken.
        if (!ok || size > maxSize) {
            objects[i].missing = QStringLiteral("it is larger than %1 bytes").arg(maxSize);
            continue;
        }
        // The second run asks by id, not by the spec: an id names fixed bytes, so what is read is
        // what was measured.
        wanted << fields.at(0);
        wantedIndex << i;
    }
    if (wantedIndex.isEmpty())
        return objects;
    const QList<Object> read = batchObjects(git, wanted);
    // Only some specs may have passed, so wantedIndex takes each answer back to the place of its
    // spec.
    for (int w = 0; w < wantedIndex.size(); ++w)
        objects[wantedIndex.at(w)] = read.at(w);
    return objects;
}

// Newest first: by the backup's time, then by station; within one station, the later record.
bool newer(const History::Change &a, int aOrder, const History::Change &b, int bOrder)
{
    if (a.time != b.time)
        return a.time > b.time;
    if (a.station != b.station)
        return a.station > b.station;
    // Orders count back from the tip of a station's chain, 0 being its newest record, so the
    // smaller one comes first. They are compared only when time and station are equal.
    return aOrder < bOrder;
}

// fast-import's "data" command: the byte count, then the bytes.
QByteArray dataBlock(const QByteArray &bytes)
{
    // fast-import takes exactly this many bytes as content, so a line such as "done" inside a
    // backup file is not read as a command. The last line break is outside the count: three bytes
    // give "data 3", the bytes, and one more line break.
    return "data " + QByteArray::number(bytes.size()) + '\n' + bytes + '\n';
}

// A path fast-import reads as it stands: no line break, no leading quote.
bool plainPath(const QString &path)
{
    // fast-import reads a path up to the end of its line, and takes a leading quote as the start
    // of an escaped form.
    return !path.isEmpty() && !path.startsWith(QLatin1Char('"')) &&
           !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'));
}

// Scratch folders of runs that ended without removing theirs: a folder whose marker nobody
// holds locked any more, or one that never got its marker and is older than any run's start.
void removeStaleScratch(const QString &gitDir)
{
    const QDir dir(gitDir);
    const QFileInfoList entries = dir.entryInfoList({kScratchPrefix + QLatin1Char('*')},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString marker = QDir(entry.absoluteFilePath()).filePath(kInUse);
        bool stale = false;
        if (QFileInfo::exists(marker)) {
            FileLock probe;
            // Getting the marker's lock shows that no running program holds it. Both other
            // results, in use and failed, leave the folder alone.
            stale = probe.tryLock(marker, FileLock::Kind::Existing) == FileLock::Result::Taken;
        } else {
            stale = entry.lastModified().secsTo(QDateTime::currentDateTime()) > 600;
        }
        if (stale)
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
    // The folder cache's new text, from a run that was killed before it took its place.
    for (const QFileInfo &entry :
         dir.entryInfoList({QStringLiteral("kvl-folders.*")}, QDir::Files | QDir::Hidden)) {
        // The same ten minutes of grace, so that a text which a running program is just writing is
        // not taken away from it.
        if (entry.lastModified().secsTo(QDateTime::currentDateTime()) > 600)
            QFile::remove(entry.absoluteFilePath());
    }
}

// The lock files a git killed in the middle of its own update leaves beside the refs of
// `refs`: git refuses to touch such a ref again while one stays. Called only by the one program
// that writes those refs, under the lock that keeps its other runs out, so a lock there is
// stale whatever its age. The repository's shared files (its settings, packed-refs) may also be
// written by the user's own git: their locks count as stale once older than any git holds one.
QStringList removeStaleGitLocks(const QString &gitDir, const QStringList &refs,
                                const QStringList &shared)
{
    constexpr qint64 SharedLockSecs = 60;
    QStringList notes;
    // A lock that cannot be removed gives no note; the git command that meets it then reports it.
    const auto remove = [&notes, &gitDir](const QString &name) {
        if (QFile::remove(gitDir + QLatin1Char('/') + name))
            notes << QStringLiteral("Removed %1, left by a git that was stopped while it wrote.")
                         .arg(QStringLiteral(".git/") + name);
    };
    for (const QString &ref : refs) {
        const QString lock = ref + QStringLiteral(".lock");
        if (QFileInfo(gitDir + QLatin1Char('/') + lock).isFile())
            remove(lock);
    }
    // For the shared files age decides: a lock made 20 s ago may belong to the user's own git and
    // stays, one of 61 s goes.
    for (const QString &file : shared) {
        const QString lock = file + QStringLiteral(".lock");
        const QFileInfo info(gitDir + QLatin1Char('/') + lock);
        if (info.isFile() &&
            info.lastModified().secsTo(QDateTime::currentDateTime()) > SharedLockSecs)
            remove(lock);
    }
    return notes;
}

} // namespace

History::History(const QString &root) : m_git(root) {}

bool History::isStationName(const QString &name)
{
    return stationNameOk(name);
}

Failure History::noSerialNumber()
{
    return fail(QStringLiteral("The KVL has no serial number, and a history keeps each tester "
                               "under its serial number."));
}

// Makes the folder a repository when it is empty or not there, and otherwise accepts it only as
// the top folder of one. Where git keeps its data is settled first, because settings, refs and
// scratch folders are then looked up below m_gitDir. The station's name may stay empty here:
// record() makes one when it is first needed.
Outcome<History> History::open(const QString &path)
{
    const QString absolute = QDir(path).absolutePath();
    const QFileInfo info(absolute);
    if (GitRunner::program().isEmpty())
        return fail(QStringLiteral("The git program is not installed; a history needs it."));
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("%1 is not a folder.").arg(path));
    // Hidden and system files count as content, so git init does not run in a folder that holds
    // anything at all.
    const bool fresh =
        !info.exists() || QDir(absolute).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    if (const QString why = createFolders(absolute); !why.isEmpty())
        return fail(QStringLiteral("Cannot create the folder %1: %2.").arg(path, why));
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Done at each open, so that a folder made by hand or by git clone is closed to others too.
    QFile::setPermissions(absolute, ownerOnly);
    // Links are resolved here because the folder is compared below with the resolved path of the
    // top folder git names.
    History history(QFileInfo(absolute).canonicalFilePath());
    if (fresh) {
        // With --shared=0600 git gives the repository's files owner-only permissions whatever the
        // umask, in later runs by the user as well.
        const QStringList init{QStringLiteral("init"), QStringLiteral("-q"),
                               QStringLiteral("--shared=0600")};
        if (const GitResult result = history.m_git.run(init); !result.ok())
            return fail(result.describe(init));
    }
    const QString dotGit = QDir(history.root()).filePath(QStringLiteral(".git"));
    // A real .git folder answers without starting git. Anything else, such as the .git file of a
    // linked work tree, is left to git to resolve.
    if (QFileInfo(dotGit).isDir() && !QFileInfo(dotGit).isSymLink()) {
        history.m_gitDir = dotGit;
    } else {
        const QString top =
            history.m_git.text({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
        // git also answers from deeper inside a repository: for a folder kvl within a project, the
        // top is the project's folder, and the history is refused rather than recorded among the
        // project's own refs.
        if (top.isEmpty() || QFileInfo(top).canonicalFilePath() != history.root())
            return fail(QStringLiteral("%1 is not the top folder of a git repository; a history "
                                       "is a folder that git init or git clone made.")
                            .arg(path));
        history.m_gitDir =
            history.m_git.text({QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    }
    if (history.m_gitDir.isEmpty() || !QFileInfo(history.m_gitDir).isDir())
        return fail(QStringLiteral("git does not say where the repository of %1 keeps its data.")
                        .arg(path));
    QFile::setPermissions(history.m_gitDir, ownerOnly);

    // The repository's own settings: read from its file, or else from git.
    std::optional<QMap<QString, QString>> read = readHistoryConfig(history.m_gitDir);
    if (!read) {
        const GitResult config =
            history.m_git.run({QStringLiteral("config"), QStringLiteral("--local"),
                               QStringLiteral("-l"), QStringLiteral("-z")});
        // Exit status 1 counts as having no settings; other failures end the opening.
        if (!config.ok() && config.exitCode != 1)
            return fail(config.describe({QStringLiteral("config")}));
        read.emplace();
        // With -z an entry is the key, a line break and the value, ended by a zero byte; a key
        // without a line break has no value.
        for (const QByteArray &entry : config.out.split('\0')) {
            const qsizetype newline = entry.indexOf('\n');
            const QString key = QString::fromUtf8(newline < 0 ? entry : entry.left(newline));
            const QString value =
                newline < 0 ? QString() : QString::fromUtf8(entry.mid(newline + 1));
            // A key may come several times, as remote.NAME.fetch does. Its values are joined with
            // line breaks, and the search for the refspec below splits them again.
            QString &kept = (*read)[key];
            kept = kept.isEmpty() ? value : kept + QLatin1Char('\n') + value;
        }
    }
    const QMap<QString, QString> &settings = *read;
    QStringList remotes;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString &key = it.key();
        // The name is what lies between "remote." (7 characters) and ".url" (4):
        // "remote.origin.url" has 17, so 6 are taken from position 7, "origin". A name with dots
        // in it comes out whole.
        if (key.startsWith(QLatin1String("remote.")) && key.endsWith(QLatin1String(".url")))
            remotes << key.mid(7, key.size() - 11);
    }

    history.m_station = settings.value(QStringLiteral("kvl.station"));
    if (!history.m_station.isEmpty() && !stationNameOk(history.m_station))
        return fail(QStringLiteral("The station's name \"%1\" (git config kvl.station in %2) is "
                                   "not one a history takes: up to 64 letters, digits, \".\", "
                                   "\"_\" and \"-\", starting with a letter or digit.")
                        .arg(printable(history.m_station), path));
    // git lists the names of settings in lower case, hence this spelling, though the message shows
    // pushTimeout.
    if (const QString timeout = settings.value(QStringLiteral("kvl.pushtimeout"));
        !timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        if (!ok || seconds < 1 || seconds > 600)
            return fail(QStringLiteral("git config kvl.pushTimeout in %1 takes a number of "
                                       "seconds from 1 to 600.")
                            .arg(path));
        history.m_pushTimeoutMs = seconds * 1000;
    }

    history.m_remote = settings.value(QStringLiteral("kvl.remote"));
    // A remote that is set wins, then "origin", then a remote that is the only one. With two
    // others, say "backup" and "office", none is chosen, and publish() does nothing until
    // kvl.remote names one.
    if (history.m_remote.isEmpty())
        history.m_remote = remotes.contains(QStringLiteral("origin")) ? QStringLiteral("origin")
                           : remotes.size() == 1                      ? remotes.constFirst()
                                                                      : QString();
    if (!history.m_remote.isEmpty()) {
        // A plain git fetch of this remote, as at head office, brings the sightings along.
        const QString spec = QStringLiteral("+%1*:%2%3/*")
                                 .arg(kSightingsPrefix, kRemoteSightingsPrefix, history.m_remote);
        const QString fetchKey = QStringLiteral("remote.%1.fetch").arg(history.m_remote);
        if (!settings.value(fetchKey).split(QLatin1Char('\n')).contains(spec))
            history.m_git.run({QStringLiteral("config"), QStringLiteral("--add"), fetchKey, spec});
    }

    // A history of the layout before this one: one branch that every station rebased onto.
    // Its refs' files are looked at first; git is asked only when they cannot tell.
    const std::optional<bool> oldSeen = historyHasRefs(history.m_gitDir, kOldSeenPrefix);
    const std::optional<bool> oldRemoteSeen =
        historyHasRefs(history.m_gitDir, kOldRemoteSeenPrefix);
    bool oldLayout = false;
    bool otherBranch = false;
    if (oldSeen && oldRemoteSeen) {
        oldLayout = *oldSeen || *oldRemoteSeen;
        QFile headFile(history.m_gitDir + QStringLiteral("/HEAD"));
        const QByteArray head =
            headFile.open(QIODevice::ReadOnly) ? headFile.read(1000).trimmed() : QByteArray();
        const QString branch =
            head.startsWith("ref: ") ? QString::fromUtf8(head.mid(5)) : QString();
        const std::optional<QString> tip =
            branch.isEmpty() ? std::nullopt : readHistoryRef(history.m_gitDir, branch);
        // True when HEAD's branch lies outside the records and either has a commit or cannot be
        // read from the files. A new repository, whose branch has no commit yet, stays false. When
        // in doubt it is true, which costs no more than the git log below.
        otherBranch = !branch.startsWith(kRecordsPrefix) && (!tip || !tip->isEmpty());
    } else {
        const GitResult listed = history.m_git.run(
            {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"), kOldSeenPrefix,
             kOldRemoteSeenPrefix, QStringLiteral("refs/heads/")});
        for (const QByteArray &line : listed.out.split('\n')) {
            const QString name = QString::fromUtf8(line);
            oldLayout = oldLayout || name.startsWith(kOldSeenPrefix) ||
                        name.startsWith(kOldRemoteSeenPrefix);
            otherBranch = otherBranch || (name.startsWith(QLatin1String("refs/heads/")) &&
                                          !name.startsWith(kRecordsPrefix));
        }
    }
    // Some other branch alone proves nothing, as a user may keep one; its last commit must have a
    // "Kvl-Serial: " line for the folder to count as the older layout.
    if (!oldLayout && otherBranch) {
        const GitResult head = history.m_git.run({QStringLiteral("log"), QStringLiteral("-1"),
                                                  QStringLiteral("--format=%B"),
                                                  QStringLiteral("HEAD"), QStringLiteral("--")});
        oldLayout = head.ok() && head.out.contains("\nKvl-Serial: ");
    }
    if (oldLayout)
        return fail(QStringLiteral("%1 holds a history of an older kvlctl, one branch that every "
                                   "station commits to; this kvlctl keeps one ref for each "
                                   "station and does not read it. Its commits stay readable "
                                   "with git log. To start anew, move %1 aside and back up "
                                   "into a new folder (or a clone of a new, empty remote).")
                        .arg(path));

    // Comes last, so that nothing is removed from a repository that was refused above.
    removeStaleScratch(history.m_gitDir);
    return history;
}

// Keeps other runs out of recording in this repository. The lock is stored in m_lock and outlives
// this call, and record() clears away the lock files of a killed git only when it is there. When
// the lock cannot be had, m_lock stays as it was.
Failure History::lock(int timeoutMs)
{
    const QString path = scratchParent() + QStringLiteral("/kvl-history.lock");
    auto held = std::make_shared<FileLock>();
    switch (held->tryLock(path, FileLock::Kind::Made, timeoutMs)) {
    case FileLock::Result::Taken:
        m_lock = std::move(held);
        return {};
    case FileLock::Result::InUse:
        return fail(QStringLiteral("Another kvlctl records in %1; it did not finish in %2 s.")
                        .arg(root())
                        .arg(timeoutMs / 1000));
    case FileLock::Result::Failed:
        break;
    }
    return fail(QStringLiteral("Cannot lock %1: %2.").arg(path, held->reason()));
}

QString History::scratchParent() const
{
    return m_gitDir;
}

QList<History::Ref> History::refs(const QString &kind) const
{
    // kind: "records" or "sightings".
    const bool records = kind == QLatin1String("records");
    // refs/remotes/ also brings the user's ordinary remote branches; the pattern below keeps those
    // of the form REMOTE/kvl/STATION.
    const QStringList patterns = records
                                     ? QStringList{kRecordsPrefix, QStringLiteral("refs/remotes/")}
                                     : QStringList{kSightingsPrefix, kRemoteSightingsPrefix};
    const GitResult listed =
        m_git.run(QStringList{QStringLiteral("for-each-ref"),
                              QStringLiteral("--format=%(objectname) %(refname)")} +
                  patterns);
    static const QRegularExpression remoteRecords(
        QStringLiteral("^refs/remotes/[^/]+/kvl/([^/]+)$"));
    static const QRegularExpression remoteSightings(
        QStringLiteral("^refs/kvl/remote-sightings/[^/]+/([^/]+)$"));
    QList<Ref> found;
    for (const QByteArray &line : listed.out.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // A line starts with an id of 40 digits, so its first space is at 40; the empty piece
        // after the last line break drops out here.
        if (space != 40)
            continue;
        const QString name = QString::fromUtf8(line.mid(space + 1));
        QString station;
        if (records && name.startsWith(kRecordsPrefix))
            station = name.mid(kRecordsPrefix.size());
        else if (!records && name.startsWith(kSightingsPrefix))
            station = name.mid(kSightingsPrefix.size());
        else if (const QRegularExpressionMatch match =
                     (records ? remoteRecords : remoteSightings).match(name);
                 match.hasMatch())
            station = match.captured(1);
        // A ref that fitted none of the forms has left the station empty, and an empty name fails
        // this test, as does "a/b" from a ref that lies one level deeper.
        if (!stationNameOk(station))
            continue;
        found.append({name, QString::fromLatin1(line.left(space)), station});
    }
    // This station's own refs first: its records are read before any other station's copy.
    std::stable_sort(found.begin(), found.end(), [this](const Ref &a, const Ref &b) {
        // The comparison only asks whether a ref is this station's own; a stable sort keeps git's
        // order among the rest.
        return (a.station == m_station) > (b.station == m_station);
    });
    return found;
}

// Records one backup: the files are read and checked, compared with this station's last record of
// the tester, and written as one fast-import stream. The stream has a records commit when the
// folder changed, and a sightings commit either way. A refusal before the import leaves both refs
// as they were. Nothing is sent to the remote; that is for publish().
Outcome<History::Recorded> History::record(const QString &backupFolder, const Manifest &manifest,
                                           const QDateTime &time)
{
    Recorded result;
    if (manifest.serialNumber.isEmpty())
        return noSerialNumber();
    // Only this station writes its refs, and no other run of ours records while we hold the
    // lock: what a killed git left on them goes, so that the next run converges on its own.
    if (m_lock)
        result.notes =
            removeStaleGitLocks(m_gitDir,
                                m_station.isEmpty() ? QStringList()
                                                    : QStringList{kRecordsPrefix + m_station,
                                                                  kSightingsPrefix + m_station},
                                {QStringLiteral("config"), QStringLiteral("packed-refs")});
    if (m_station.isEmpty()) {
        // Made once for this folder, at random, so that stations set up from one image or
        // under one account still differ.
        const QString name =
            QStringLiteral("station-%1")
                .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QStringList set{QStringLiteral("config"), QStringLiteral("kvl.station"), name};
        if (const GitResult made = m_git.run(set); !made.ok())
            return fail(made.describe(set));
        // Kept only after git config has stored it: a name that was used but not stored would be
        // followed by another one in the next run, with refs of its own.
        m_station = name;
    }
    const QString folder = serialFolderName(manifest.serialNumber);
    result.folder = folder;
    if (!plainPath(folder))
        return fail(QStringLiteral("The serial number gives the folder name %1, which a history "
                                   "cannot keep.")
                        .arg(printable(folder)));
    // A folder a clone could not check out, as a backup folder could not be made.
    if (folder.toUtf8().size() > 255)
        return fail(QStringLiteral("Cannot create the folder %1 of the history %2: %3.")
                        .arg(printable(folder), root(),
                             systemMessage(std::make_error_code(std::errc::filename_too_long))));

    // The backup's files, as the manifest names them, and the manifest without its date: an
    // unchanged tester gives an unchanged folder.
    QList<std::pair<QString, QByteArray>> files;
    for (const Manifest::Entry &entry : manifest.files) {
        // Each file must be one plain name directly in the tester's folder. A "/" would make a
        // folder inside it, which treeId() has no form for and the readers refuse, and the
        // manifest's own name is kept for the entry added below.
        if (!plainPath(entry.file) || entry.file.contains(QLatin1Char('/')) ||
            entry.file == Manifest::fileName())
            return fail(QStringLiteral("The backup's file name %1 cannot go into a history.")
                            .arg(printable(entry.file)));
        QFile file(QDir(backupFolder).filePath(entry.file));
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        files.append({entry.file, file.readAll()});
    }
    Manifest kept = manifest;
    kept.date = QDateTime(); // the record keeps when
    files.append({Manifest::fileName(), QJsonDocument(kept.toJson()).toJson()});
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    // The refs as they are now: the new commits are built on them, and land only onto them.
    const QString recordsRef = kRecordsPrefix + m_station;
    const QString sightingsRef = kSightingsPrefix + m_station;
    QString oldRecords, oldSightings;
    const std::optional<QString> recordsTip = readHistoryRef(m_gitDir, recordsRef);
    const std::optional<QString> sightingsTip = readHistoryRef(m_gitDir, sightingsRef);
    // An empty tip means that there is no such ref yet. When the files cannot tell for either of
    // them, git is asked for both.
    if (recordsTip && sightingsTip) {
        oldRecords = *recordsTip;
        oldSightings = *sightingsTip;
    } else {
        const QStringList listRefs{QStringLiteral("for-each-ref"),
                                   QStringLiteral("--format=%(objectname) %(refname)"), recordsRef,
                                   sightingsRef};
        const GitResult listed = m_git.run(listRefs);
        if (!listed.ok())
            return fail(listed.describe(listRefs));
        for (const QByteArray &line : listed.out.split('\n')) {
            // The name follows 40 digits and a space. It is compared in full because for-each-ref
            // also lists refs below a pattern, so ".../A" would bring ".../A/x" too.
            const QString name = QString::fromUtf8(line.mid(41));
            if (name == recordsRef)
                oldRecords = QString::fromLatin1(line.left(40));
            else if (name == sightingsRef)
                oldSightings = QString::fromLatin1(line.left(40));
        }
    }

    // The tester's folder in this station's tree before: a folder this history made for this
    // serial number, or none. Anything else there is refused, never replaced.
    // The folder's tree as git will name it: equal to the one recorded last, it is unchanged.
    const QByteArray newTree = treeId(files);
    // What this station's last record holds, kept beside the repository, spares reading it
    // back from git when it is still the ref's value: an unchanged tester costs no look.
    FolderCache cache = FolderCache::read(m_gitDir, oldRecords);
    std::optional<Manifest> before;
    // Holds for a tester not seen here before: with no folder to compare, `before` stays empty and
    // the whole backup is new.
    bool changed = true;
    // This station's last sighting of the tester, for the days it was seen before.
    const QByteArray sightingSpec =
        oldSightings.isEmpty() ? QByteArray() : (oldSightings + QLatin1Char(':') + folder).toUtf8();
    std::optional<Object> oldSighting;
    // The cached tree equals the new one, so nothing is read back. `before` stays empty, which
    // does no harm, as it is used only for a change.
    if (!oldRecords.isEmpty() && cache.folders.value(folder) == newTree) {
        changed = false;
    } else if (!oldRecords.isEmpty()) {
        const QByteArray spec = (oldRecords + QLatin1Char(':') + folder).toUtf8();
        // This station's own objects: read in one run.
        QList<QByteArray> specs{spec, spec + '/' + Manifest::fileName().toUtf8()};
        if (!sightingSpec.isEmpty())
            specs << sightingSpec;
        const QList<Object> old = batchObjects(m_git, specs);
        // The sighting was put in after the folder and its manifest, hence place 2.
        if (!sightingSpec.isEmpty())
            oldSighting = old.at(2);
        // Three cases: the folder is there and is checked, it is not there and the tester is new,
        // or it could not be read. The last is refused, because taking it for a new tester would
        // replace a folder nobody has looked at.
        if (old.at(0).missing.isEmpty()) {
            const std::optional<QList<HistoryTreeEntry>> entries =
                old.at(0).type == "tree" ? parseHistoryTree(old.at(0).bytes) : std::nullopt;
            Outcome<Manifest> read = old.at(1).type == "blob"
                                         ? Manifest::fromJson(old.at(1).bytes)
                                         : Outcome<Manifest>(fail(QStringLiteral("no manifest")));
            // Two things must hold before the folder may be replaced: it reads as a folder with a
            // manifest, and that manifest names this very serial number.
            if (!entries || !read || read->serialNumber != manifest.serialNumber)
                return fail(QStringLiteral("%1 in the history %2 (%3) is not a folder it made "
                                           "for the KVL %4; it is left as it is.")
                                .arg(printable(folder), root(), recordsRef,
                                     printable(manifest.serialNumber)));
            before = std::move(*read);
            // The cache may just have been lost or out of date, so the tree itself is compared
            // before a change is claimed.
            changed = objectId("tree", old.at(0).bytes) != newTree;
        } else if (old.at(0).missing != QLatin1String("it is not in the repository")) {
            return fail(QStringLiteral("%1 in the history %2 (%3) cannot be read: %4")
                            .arg(printable(folder), root(), recordsRef, old.at(0).missing));
        }
    }

    // Author and committer in git's raw form: for a time of 1700000000 it ends in "1700000000
    // +0000", which is what --date-format=raw below announces.
    const QByteArray who =
        (m_station + QStringLiteral(" <") + m_station + QStringLiteral("@kvl> ") +
         QString::number(time.toSecsSinceEpoch()) + QStringLiteral(" +0000"))
            .toUtf8();
    // With this feature declared, fast-import fails when the stream ends without "done", so a
    // stream that was cut short does not pass for a whole one.
    QByteArray stream = "feature done\n";
    if (changed) {
        result.differences = differences(before, manifest);
        result.summary = printable(manifest.serialNumber) + QStringLiteral(": ") +
                         whatChanged(before, manifest, result.differences);
        const QByteArray message =
            HistoryRecord::message(result.summary, folder, manifest.serialNumber, manifest.model,
                                   m_station, result.differences);
        // The mark gives the commit a name inside the stream, so that "get-mark :1" at the end can
        // ask for its id.
        stream += "commit " + recordsRef.toUtf8() + "\nmark :1\nauthor " + who + "\ncommitter " +
                  who + '\n' + dataBlock(message);
        // Without a "from" the commit has no parent, as the station's first record must be.
        if (!oldRecords.isEmpty())
            stream += "from " + oldRecords.toLatin1() + '\n';
        // The folder is emptied before its files are put in, so a file that is no longer in the
        // backup goes. The other testers' folders come along from the parent commit.
        stream += "D " + folder.toUtf8() + '\n';
        for (const auto &[name, bytes] : std::as_const(files))
            stream += "M 100644 inline " + (folder + QLatin1Char('/') + name).toUtf8() + '\n' +
                      dataBlock(bytes);
        stream += '\n';
    } else {
        result.summary = QStringLiteral("%1: no change").arg(printable(manifest.serialNumber));
    }
    // The days of the last month this station saw the tester, so that the fleet's chart reads
    // them from each station's last sighting alone.
    if (!sightingSpec.isEmpty() && !oldSighting)
        oldSighting = batchObjects(m_git, {sightingSpec}).value(0);
    QList<QDate> days;
    // A sighting that is missing or does not parse is no failure: the list of days then starts
    // again with today.
    if (oldSighting && oldSighting->missing.isEmpty() && oldSighting->type == "blob") {
        if (const std::optional<HistorySightingText> last =
                HistorySightingText::parse(folder, oldSighting->bytes)) {
            days = last->days;
            // The last sighting's own day is added as well; where the list has it already, the
            // double goes out below.
            days << last->time.date();
        }
    }
    // Days are counted in UTC, so stations in different time zones put the same moment on the same
    // day.
    const QDate today = time.toUTC().date();
    days << today;
    // std::unique drops only equal neighbours, so the days must be sorted before it.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    // Keeps MaxDays days with today among them: were it 30 and today day 100, days 71 to 100 stay.
    // Days after today, left by a clock that has since been set back, go too.
    days.removeIf([&today](const QDate &day) {
        return day > today || day <= today.addDays(-HistorySightingText::MaxDays);
    });
    QJsonArray dayWords;
    for (const QDate &day : std::as_const(days))
        dayWords.append(day.toString(Qt::ISODate));
    const QJsonObject seen{{QStringLiteral("serialNumber"), manifest.serialNumber},
                           {QStringLiteral("model"), manifest.model},
                           {QStringLiteral("time"), time.toUTC().toString(Qt::ISODate)},
                           {QStringLiteral("station"), m_station},
                           {QStringLiteral("days"), dayWords}};
    // Written at each backup, changed or not: it is what shows that a tester without changes is
    // still being backed up.
    stream += "commit " + sightingsRef.toUtf8() + "\nauthor " + who + "\ncommitter " + who + '\n' +
              dataBlock((printable(manifest.serialNumber) + QStringLiteral(" seen\n")).toUtf8());
    if (!oldSightings.isEmpty())
        stream += "from " + oldSightings.toLatin1() + '\n';
    // The sighting is one file, named as the tester's folder, at the top of the tree. It replaces
    // the tester's last one, and the other testers' files come from the parent.
    stream += "M 100644 inline " + folder.toUtf8() + '\n' +
              dataBlock(QJsonDocument(seen).toJson(QJsonDocument::Compact)) + '\n';
    // Asked for only when the commit with mark :1 is in the stream; fast-import has no answer for
    // a mark that was not set.
    if (changed)
        stream += "get-mark :1\n";
    stream += "done\n";

    // fast-import moves a ref only onto a commit that contains its value now: another run
    // that recorded meanwhile makes this one fail, never lose that one's record.
    // Its objects stay in the pack it writes: unpacking them would start one more git. The
    // packs are put together again once there are many (below).
    const QStringList import{QStringLiteral("-c"), QStringLiteral("fastimport.unpackLimit=0"),
                             QStringLiteral("fast-import"), QStringLiteral("--quiet"),
                             QStringLiteral("--date-format=raw")};
    const GitResult imported = m_git.run(import, {}, stream);
    if (!imported.ok())
        return fail(imported.describeAll(import));
    if (changed) {
        result.changed = true;
        result.commit = QString::fromLatin1(imported.out.trimmed().left(40));
        // The entries of other testers stay true for the new commit, because it changed this one
        // folder alone.
        cache.tip = result.commit;
    }
    // Many small packs slow every read: git's own housekeeping puts them together, as it does
    // after a fetch. Its failure leaves the record as it is.
    if (QDir(m_gitDir + QStringLiteral("/objects/pack"))
            .entryList({QStringLiteral("*.pack")}, QDir::Files)
            .size() > kMaxPacks)
        m_git.run({QStringLiteral("gc"), QStringLiteral("--auto"), QStringLiteral("--quiet")});
    // An unchanged tester with no usable cache: the ref did not move, so a new cache starts from
    // the commit it has.
    if (cache.tip.isEmpty())
        cache.tip = oldRecords;
    // A changed folder always differs from its entry here, so each new record writes the cache; an
    // unchanged one that was found in it costs no write.
    if (cache.folders.value(folder) != newTree) {
        cache.folders.insert(folder, newTree);
        cache.write(m_gitDir);
    }
    return result;
}

// Sends this station's two refs to the remote, then fetches what the others have sent. Without a
// remote or anything recorded, the result goes back as it started. Whole refs are pushed, so
// records that a failed push left behind go with the next one. A fetch that fails is a note and
// not a failure, since this station's own records have arrived by then.
History::Pushed History::publish()
{
    Pushed result;
    result.upstream = m_remote;
    if (m_remote.isEmpty())
        return result;
    if (m_station.isEmpty())
        return result; // nothing recorded here yet
    // --porcelain has git write the outcome of each ref to its standard output, where the search
    // for a rejected ref below looks.
    QStringList push{QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("--porcelain"),
                     m_remote};
    for (const QString &ref : {kRecordsPrefix + m_station, kSightingsPrefix + m_station}) {
        // Only refs that exist are named, as git push fails altogether on one it cannot find. No
        // "+" stands before them: the remote then refuses to drop commits it already has, which is
        // how a name used by two stations is noticed.
        if (!m_git
                 .text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                        QStringLiteral("--verify"), ref})
                 .isEmpty())
            push << ref + QLatin1Char(':') + ref;
    }
    // Four words are the command, its two options and the remote. Run like that, git would pick
    // refs by the user's own push settings.
    if (push.size() == 4)
        return result; // nothing recorded here yet
    // One push of this station's refs at a time: two at once would race on the remote's refs.
    // Waiting for the other counts against this one's bound.
    QDeadlineTimer deadline(m_pushTimeoutMs);
    // A local variable, so the lock is held until the function returns, through the fetch as well.
    FileLock pushing;
    const QString pushLock = scratchParent() + QStringLiteral("/kvl-push.lock");
    if (const FileLock::Result taken =
            pushing.tryLock(pushLock, FileLock::Kind::Made, m_pushTimeoutMs);
        taken != FileLock::Result::Taken) {
        result.state = Pushed::State::Failed;
        result.failure =
            taken == FileLock::Result::InUse
                ? fail(QStringLiteral("Another kvlctl pushed from %1 for longer than %2 s; this "
                                      "push waits for the next try.")
                           .arg(root())
                           .arg(m_pushTimeoutMs / 1000))
                : fail(QStringLiteral("Cannot lock %1: %2.").arg(pushLock, pushing.reason()));
        return result;
    }
    // The copies of this station's own refs that a push and a fetch write: only these, and
    // under the push lock, so a lock a killed git left there goes too.
    result.notes << removeStaleGitLocks(
        m_gitDir,
        {QStringLiteral("refs/remotes/%1/kvl/%2").arg(m_remote, m_station),
         kRemoteSightingsPrefix + m_remote + QLatin1Char('/') + m_station},
        {QStringLiteral("packed-refs")});
    // What is left of the one bound: of 30 s with 12 spent waiting for the lock, 18 remain for
    // push and fetch together. Each gets at least one second.
    const GitResult pushed =
        m_git.runOverNetwork(push, int(qMax<qint64>(1000, deadline.remainingTime())));
    const QString failureFile = m_gitDir + QLatin1Char('/') + pushFailureFile();
    // What the doctor shows of a station whose pushes fail, though it carries on; best effort.
    const auto keepFailure = [&failureFile](const QByteArray &word, const Failure &failure) {
        // The first line is the time and one word for the kind of failure; the failure's text
        // follows, cut to 16 KiB.
        QSaveFile file(failureFile);
        const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() +
                                ' ' + word + '\n' + failure.describe().toUtf8().left(16 * 1024);
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            file.commit();
    };
    if (!pushed.ok()) {
        result.state = Pushed::State::Failed;
        const QString out = QString::fromUtf8(pushed.out);
        // Everything git said, whatever the cause: a hook's words may run to many lines.
        const QString gitSaid =
            pushed.describeAll(push) +
            (out.trimmed().isEmpty() ? QString() : QLatin1Char('\n') + out.trimmed());
        // These are git's English words, which run() makes sure of by setting LC_ALL to C. A
        // refusal by the remote's own hook reads "[remote rejected]" and does not match, so it is
        // reported as an ordinary failure.
        const bool nameTaken = out.contains(QLatin1String("[rejected]")) &&
                               (out.contains(QLatin1String("non-fast-forward")) ||
                                out.contains(QLatin1String("fetch first")));
        if (nameTaken)
            result.failure = fail(
                QStringLiteral("The remote %1 holds records under this station's name, %2, that "
                               "this station did not make: two stations use one name. Give "
                               "this one a name of its own (git -C %3 config kvl.station NAME) "
                               "and back up again; its records stay here.\n%4")
                    .arg(m_remote, m_station, root(), gitSaid));
        else
            result.failure = fail(gitSaid);
        // After result.failure is set, since its text is what goes into the file.
        keepFailure(nameTaken ? QByteArrayLiteral("name-taken") : QByteArrayLiteral("failed"),
                    result.failure);
        return result;
    }
    // The push went through, so the note of an earlier failure goes, whatever becomes of the fetch
    // below.
    QFile::remove(failureFile);
    result.state = Pushed::State::Pushed;
    // With the remote origin, station B's refs/heads/kvl/B lands at refs/remotes/origin/kvl/B, the
    // form refs() looks for. The "+" lets a copy follow its remote ref even where that was
    // rewritten.
    const QStringList fetch{
        QStringLiteral("fetch"), QStringLiteral("-q"), m_remote,
        QStringLiteral("+%1*:refs/remotes/%2/kvl/*").arg(kRecordsPrefix, m_remote),
        QStringLiteral("+%1*:%2%3/*").arg(kSightingsPrefix, kRemoteSightingsPrefix, m_remote)};
    if (const GitResult fetched =
            m_git.runOverNetwork(fetch, int(qMax<qint64>(1000, deadline.remainingTime())));
        !fetched.ok())
        result.notes << QStringLiteral("The other stations' records were not fetched: %1")
                            .arg(fetched.describe(fetch));
    return result;
}

Outcome<QList<History::Change>> History::readRecords(QStringList *warnings) const
{
    const QList<Ref> found = refs(QStringLiteral("records"));
    // Three lists with one index: commit id, station, and place in that station's chain.
    QList<QByteArray> ids;
    QList<QString> stationOf;
    QList<int> orderOf;
    QSet<QByteArray> known;
    for (const Ref &ref : found) {
        // A station's records are one chain; only its first parents are its own.
        const GitResult listed =
            m_git.run({QStringLiteral("rev-list"), QStringLiteral("--first-parent"),
                       QStringLiteral("--max-count=%1").arg(kMaxRecordsPerStation), ref.commit});
        // A station whose chain cannot be listed costs a warning; the others are still read.
        if (!listed.ok()) {
            if (warnings)
                *warnings << QStringLiteral("The records of station %1 (%2) cannot be read: %3")
                                 .arg(ref.station, ref.name,
                                      listed.describe({QStringLiteral("rev-list")}));
            continue;
        }
        int order = 0;
        for (const QByteArray &line : listed.out.split('\n')) {
            // The same commit often lies under two refs, the station's own branch and its fetched
            // copy. It counts once, for the ref that comes first in refs().
            if (line.size() != 40 || known.contains(line))
                continue;
            known.insert(line);
            ids << line;
            stationOf << ref.station;
            orderOf << order++;
        }
    }
    // The commits of all stations are read together, in two runs of git rather than two for each
    // commit.
    const QList<Object> commits = readObjects(m_git, ids, "commit", kMaxCommitSize);
    QList<std::pair<Change, int>> records;
    for (int i = 0; i < ids.size(); ++i) {
        const QString station = stationOf.at(i);
        HistoryRecord parsed;
        if (!commits.at(i).missing.isEmpty())
            parsed.problem = commits.at(i).missing;
        else
            parsed = HistoryRecord::parse(commits.at(i).bytes);
        if (!parsed.problem.isEmpty()) {
            if (warnings)
                *warnings << QStringLiteral("Skipped commit %1 of station %2: %3.")
                                 .arg(QString::fromLatin1(ids.at(i).left(12)), station,
                                      parsed.problem);
            continue;
        }
        Change change;
        change.commit = QString::fromLatin1(ids.at(i));
        change.time = parsed.time;
        // The station comes from the ref that held the commit, not from the commit's own text.
        change.station = station;
        change.serialNumber = parsed.serialNumber;
        change.model = parsed.model;
        change.what = parsed.what;
        change.differences = std::move(parsed.differences);
        change.folder = parsed.folder;
        records.append({change, orderOf.at(i)});
    }
    // The place in the chain is carried along just for this sort, where it settles two records of
    // one station with equal times.
    std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return newer(a.first, a.second, b.first, b.second);
    });
    QList<Change> changes;
    changes.reserve(records.size());
    for (auto &[change, order] : records)
        changes << std::move(change);
    return changes;
}

QList<History::Change> History::changes(const QString &serialNumber, QStringList *warnings) const
{
    Outcome<QList<Change>> all = readRecords(warnings);
    if (!all)
        return {};
    if (serialNumber.isEmpty())
        return *all;
    // The filter goes by folder, made from the serial number in the same way as record() makes it.
    const QString folder = serialFolderName(serialNumber);
    QList<Change> mine;
    for (const Change &change : std::as_const(*all)) {
        if (change.folder == folder)
            mine << change;
    }
    return mine;
}

QList<History::Sighting> History::sightings(QStringList *warnings) const
{
    const QList<Ref> found = refs(QStringLiteral("sightings"));
    // "^{tree}" names the top tree of the commit; asking for the commit itself would fail
    // readObjects()'s check of the type.
    QList<QByteArray> treeSpecs;
    for (const Ref &ref : found)
        treeSpecs << (ref.commit + QStringLiteral("^{tree}")).toUtf8();
    // A station's sightings are one file per tester: a tree of at most that many entries.
    const QList<Object> trees = readObjects(m_git, treeSpecs, "tree", 64 * kMaxTreeSize);
    QList<QByteArray> blobs;
    QList<std::pair<QString, QString>> owners; // folder, station
    for (int i = 0; i < found.size(); ++i) {
        const std::optional<QList<HistoryTreeEntry>> entries =
            trees.at(i).missing.isEmpty() ? parseHistoryTree(trees.at(i).bytes) : std::nullopt;
        if (!entries) {
            if (warnings)
                *warnings << QStringLiteral("The sightings of station %1 cannot be read.")
                                 .arg(found.at(i).station);
            continue;
        }
        for (const HistoryTreeEntry &entry : *entries) {
            // An entry that is no plain file, or whose name gives no serial number, is passed over
            // without a warning.
            if (entry.mode != "100644" || serialFromFolderName(entry.name).isEmpty())
                continue;
            blobs << entry.object;
            owners.append({entry.name, found.at(i).station});
        }
    }
    const QList<Object> read = readObjects(m_git, blobs, "blob", kMaxSightingSize);
    // The sighting that is kept for a tester is the newest, but its days are gathered from all
    // stations: with A on days 1 and 3 and B on day 2, the result is A's sighting with days 1, 2
    // and 3.
    QMap<QString, Sighting> latest;
    QHash<QString, QSet<QDate>> daysOf; // over every station
    for (int i = 0; i < blobs.size(); ++i) {
        const auto &[folder, station] = owners.at(i);
        const std::optional<HistorySightingText> seen =
            read.at(i).missing.isEmpty() ? HistorySightingText::parse(folder, read.at(i).bytes)
                                         : std::nullopt;
        if (!seen) {
            if (warnings)
                *warnings << QStringLiteral("Skipped a sighting of %1 by station %2: it is no "
                                            "sighting of ours.")
                                 .arg(printable(folder), station);
            continue;
        }
        Sighting sighting{folder, seen->serialNumber, seen->model, seen->time, station, {}};
        QSet<QDate> &days = daysOf[folder];
        days.insert(seen->time.date());
        for (const QDate &day : seen->days)
            days.insert(day);
        const auto it = latest.constFind(folder);
        // At equal times the greater station name wins, as in newer(), so the result does not hang
        // on the order of the refs.
        if (it == latest.cend() || it->time < sighting.time ||
            (it->time == sighting.time && it->station < sighting.station))
            latest.insert(folder, sighting);
    }
    QList<Sighting> result;
    result.reserve(latest.size());
    // Days are filled in at the end, when all stations have been read. The result is in the order
    // of the folder names.
    for (auto it = latest.begin(); it != latest.end(); ++it) {
        const QSet<QDate> &days = daysOf[it.key()];
        it->days = QList<QDate>(days.cbegin(), days.cend());
        std::sort(it->days.begin(), it->days.end());
        result << std::move(*it);
    }
    return result;
}

QList<History::Latest> History::latest(QStringList *warnings) const
{
    return latest(changes(QString(), warnings), warnings);
}

QList<History::Latest> History::latest(const QList<Change> &all, QStringList *warnings) const
{
    // Each folder's records, newest first; the first that reads whole is its latest.
    QMap<QString, QList<const Change *>> candidates;
    // The order is that of `all`, which must be newest first, as changes() gives it. The pointers
    // lead into that list, which outlives them here.
    for (const Change &change : all)
        candidates[change.folder] << &change;
    QMap<QString, Latest> chosen;
    QMap<QString, int> next; // the candidate each folder tries in this round
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it)
        next.insert(it.key(), 0);
    // Each round reads one record of each tester still open, in at most four runs of git however
    // many testers there are. If A's newest record is bad and B's is good, B is settled in the
    // first round and the second reads only A's next older one.
    for (int round = 0; round < kMaxRounds && !next.isEmpty(); ++round) {
        QList<QString> folders;
        QList<QByteArray> specs;
        for (auto it = next.cbegin(); it != next.cend(); ++it) {
            const Change *change = candidates.value(it.key()).at(it.value());
            folders << it.key();
            specs << (change->commit + QLatin1Char(':') + change->folder).toUtf8();
        }
        const QList<Object> trees = readObjects(m_git, specs, "tree", kMaxTreeSize);
        // Each folder's files: its entries, checked to be plain files, then their bytes.
        QList<QByteArray> blobSpecs;
        QList<std::pair<int, QString>> blobOwners; // folder index, file name
        // By the folder's place in this round. One problem is enough to turn down the whole
        // record.
        QMap<int, QString> problems;
        for (int i = 0; i < folders.size(); ++i) {
            const std::optional<QList<HistoryTreeEntry>> entries =
                trees.at(i).missing.isEmpty() ? parseHistoryTree(trees.at(i).bytes) : std::nullopt;
            if (!entries) {
                problems.insert(i, trees.at(i).missing.isEmpty()
                                       ? QStringLiteral("its folder cannot be read")
                                       : QStringLiteral("its folder: ") + trees.at(i).missing);
                continue;
            }
            // All entries are looked at before any file is asked for, so one link or folder among
            // them spares reading the rest.
            for (const HistoryTreeEntry &entry : *entries) {
                if (entry.mode != "100644") {
                    problems.insert(i, QStringLiteral("%1 in it is %2, not a plain file")
                                           .arg(printable(entry.name),
                                                entry.mode == "120000" ? QStringLiteral("a link")
                                                : entry.mode == "40000"
                                                    ? QStringLiteral("a folder")
                                                    : QStringLiteral("something else")));
                    break;
                }
            }
            if (problems.contains(i))
                continue;
            for (const HistoryTreeEntry &entry : *entries) {
                blobSpecs << entry.object;
                blobOwners.append({i, entry.name});
            }
        }
        const QList<Object> blobs = readObjects(m_git, blobSpecs, "blob", Manifest::MaxSize);
        QMap<int, QMap<QString, QByteArray>> filesOf;
        for (int b = 0; b < blobSpecs.size(); ++b) {
            const auto &[index, name] = blobOwners.at(b);
            if (!blobs.at(b).missing.isEmpty())
                problems.insert(
                    index,
                    QStringLiteral("%1 in it: %2").arg(printable(name), blobs.at(b).missing));
            else
                filesOf[index].insert(name, blobs.at(b).bytes);
        }
        QMap<QString, int> again;
        for (int i = 0; i < folders.size(); ++i) {
            const QString &folder = folders.at(i);
            const Change *change = candidates.value(folder).at(next.value(folder));
            QString problem = problems.value(i);
            Latest found;
            found.change = *change;
            if (problem.isEmpty()) {
                QMap<QString, QByteArray> files = filesOf.value(i);
                // Taken out of the map, so that what is left is just the files the manifest has to
                // account for.
                const QByteArray manifestBytes = files.take(Manifest::fileName());
                Outcome<Manifest> manifest = Manifest::fromJson(manifestBytes);
                if (manifestBytes.isEmpty() || !manifest) {
                    problem = QStringLiteral("its manifest is no manifest of ours");
                } else if (manifest->serialNumber != change->serialNumber) {
                    problem = QStringLiteral("its manifest names another serial number");
                } else if (manifest->files.size() != files.size()) {
                    problem = QStringLiteral("its manifest does not name its files");
                } else {
                    for (const Manifest::Entry &entry : manifest->files) {
                        const auto file = files.constFind(entry.file);
                        // The content is hashed again and compared with the manifest, so a record
                        // in which a file and its entry disagree is not given out.
                        if (file == files.cend() || file->size() >= PcFile::MaxSize ||
                            Manifest::sha256Of(*file) != entry.sha256) {
                            problem = QStringLiteral("%1 in it is not as its manifest says")
                                          .arg(printable(entry.file));
                            break;
                        }
                        // In the manifest's order: contents[i] belongs to manifest.files[i].
                        found.contents << *file;
                    }
                    found.manifest = std::move(*manifest);
                    // The model in the manifest replaces the one from the commit message.
                    found.change.model = found.manifest.model;
                }
            }
            if (problem.isEmpty()) {
                chosen.insert(folder, std::move(found));
                continue;
            }
            if (warnings)
                *warnings << QStringLiteral("Skipped the record %1 of %2 by station %3: %4.")
                                 .arg(change->commit.left(12), printable(folder), change->station,
                                      problem);
            // On to the next older record; a tester that has none left drops out and gets no entry
            // in the result.
            if (next.value(folder) + 1 < candidates.value(folder).size())
                again.insert(folder, next.value(folder) + 1);
        }
        next = again;
    }
    return chosen.values();
}

// Writes one recorded folder out as plain files into `target`, which must not exist yet. Names and
// types are checked for all entries before the target is made. A failure after that leaves the
// target with the files written so far.
Failure History::checkOut(const QString &commit, const QString &folder, const QString &target) const
{
    const QList<Object> tree =
        readObjects(m_git, {(commit + QLatin1Char(':') + folder).toUtf8()}, "tree", kMaxTreeSize);
    const std::optional<QList<HistoryTreeEntry>> entries =
        tree.at(0).missing.isEmpty() ? parseHistoryTree(tree.at(0).bytes) : std::nullopt;
    // An empty tree is refused as well, since a recorded folder has at least its manifest.
    if (!entries || entries->isEmpty())
        return fail(QStringLiteral("The history %1 holds no folder %2 at %3.")
                        .arg(root(), printable(folder), commit.left(12)));
    QList<QByteArray> objects;
    for (const HistoryTreeEntry &entry : *entries) {
        // The names come from the repository and become paths below the target: with a "/" or
        // "..", a file would land outside it.
        if (entry.mode != "100644" || entry.name.contains(QLatin1Char('/')) ||
            entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            return fail(
                QStringLiteral("%1/%2 in %3 at %4 is not a plain file of the tester's "
                               "folder.")
                    .arg(printable(folder), printable(entry.name), root(), commit.left(12)));
        objects << entry.object;
    }
    const QList<Object> blobs = readObjects(m_git, objects, "blob", Manifest::MaxSize);
    if (QFileInfo::exists(target))
        return fail(QStringLiteral("Cannot create the folder %1: it exists.").arg(target));
    if (const QString why = createFolders(target); !why.isEmpty())
        return fail(QStringLiteral("Cannot create the folder %1: %2.").arg(target, why));
    for (int i = 0; i < entries->size(); ++i) {
        if (!blobs.at(i).missing.isEmpty())
            return fail(QStringLiteral("%1/%2 at %3: %4")
                            .arg(printable(folder), printable(entries->at(i).name), commit.left(12),
                                 blobs.at(i).missing));
        QFile out(QDir(target).filePath(entries->at(i).name));
        // NewOnly fails on a file that exists, so on a file system that ignores case "A" and "a"
        // end in an error instead of one replacing the other. flush() brings out a write error,
        // such as a full disk, while it can still be reported.
        if (!out.open(QIODevice::NewOnly) ||
            out.write(blobs.at(i).bytes) != blobs.at(i).bytes.size() || !out.flush())
            return fail(
                QStringLiteral("Cannot write %1: %2").arg(out.fileName(), out.errorString()));
    }
    return {};
}
