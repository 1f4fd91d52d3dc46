#include "fleet/History.h"

#include "files/CreateFolders.h"
#include "files/KindWords.h"
#include "files/ProductNames.h"
#include "files/SerialFolderName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A commit of one tester's folder alone, its message read from standard input:
// whatever else the user has staged stays as it is.
QStringList commitFolderArguments(const QString &pathspec)
{
    return {QStringLiteral("commit"),
            QStringLiteral("-q"),
            QStringLiteral("--cleanup=strip"),
            QStringLiteral("-F"),
            QStringLiteral("-"),
            QStringLiteral("--"),
            pathspec};
}

const QString kSeenPrefix = QStringLiteral("refs/kvl/seen/");
const QString kRemoteSeenPrefix = QStringLiteral("refs/kvl/remote-seen/");
const QString kSeenFetch = QStringLiteral("+refs/kvl/seen/*:refs/kvl/remote-seen/*");

// The dates of a commit, given as git reads them.
QMap<QString, QString> dated(const QDateTime &time, QMap<QString, QString> environment = {})
{
    const QString date = QStringLiteral("@%1 +0000").arg(time.toSecsSinceEpoch());
    environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
    environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    return environment;
}

// A trailer's value is one line of printable text.
QString trailerValue(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text.trimmed();
}

QString productWord(const QByteArray &nameLine)
{
    return QLatin1Char('"') + decodeProductName(QString::fromLatin1(nameLine)).name.trimmed() +
           QLatin1Char('"');
}

// What changed from `before` to `now`, as short phrases: products by name, the other files by
// kind.
QStringList differences(const std::optional<Manifest> &before, const Manifest &now)
{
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
    if (before)
        collect(*before, oldProducts, oldSlots, oldOthers);
    collect(now, newProducts, newSlots, newOthers);

    QStringList phrases;
    QSet<QByteArray> names(oldProducts.keyBegin(), oldProducts.keyEnd());
    names.unite(QSet<QByteArray>(newProducts.keyBegin(), newProducts.keyEnd()));
    QList<QByteArray> sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const QByteArray &name : std::as_const(sorted)) {
        if (!oldProducts.contains(name))
            phrases << productWord(name) + QStringLiteral(" added");
        else if (!newProducts.contains(name))
            phrases << productWord(name) + QStringLiteral(" removed");
        else if (oldProducts[name] != newProducts[name])
            phrases << productWord(name) + QStringLiteral(" changed");
        else if (oldSlots[name] != newSlots[name])
            phrases << productWord(name) + QStringLiteral(" moved");
    }
    QSet<FileKind> kinds(oldOthers.keyBegin(), oldOthers.keyEnd());
    kinds.unite(QSet<FileKind>(newOthers.keyBegin(), newOthers.keyEnd()));
    QList<FileKind> kindList(kinds.cbegin(), kinds.cend());
    std::sort(kindList.begin(), kindList.end());
    for (const FileKind kind : std::as_const(kindList)) {
        if (!oldOthers.contains(kind))
            phrases << kindWord(kind) + QStringLiteral(" added");
        else if (!newOthers.contains(kind))
            phrases << kindWord(kind) + QStringLiteral(" removed");
        else if (oldOthers[kind] != newOthers[kind])
            phrases << kindWord(kind) + QStringLiteral(" changed");
    }
    return phrases;
}

QString summaryLine(const QString &serial, const std::optional<Manifest> &before,
                    const Manifest &now)
{
    QStringList phrases = differences(before, now);
    if (!before) {
        int products = 0;
        for (const Manifest::Entry &entry : now.files)
            products += entry.kind == FileKind::Product;
        phrases = {QStringLiteral("first backup, %1 products").arg(products)};
    }
    if (phrases.isEmpty())
        phrases << QStringLiteral("files changed");
    constexpr int Shown = 6;
    if (phrases.size() > Shown) {
        const qsizetype more = phrases.size() - Shown;
        phrases.resize(Shown);
        phrases << QStringLiteral("and %1 more").arg(more);
    }
    return trailerValue(serial) + QStringLiteral(": ") + phrases.join(QStringLiteral(", "));
}

QString trailers(const QString &serial, const QString &model, const QString &station)
{
    return QStringLiteral("Kvl-Serial: %1\nKvl-Model: %2\nKvl-Station: %3\n")
        .arg(trailerValue(serial), trailerValue(model), trailerValue(station));
}

// The first path part of each of git's NUL-separated paths.
QSet<QString> topFolders(const QByteArray &paths, bool *fileAtTop = nullptr)
{
    QSet<QString> folders;
    for (const QByteArray &path : paths.split('\0')) {
        if (path.isEmpty())
            continue;
        const qsizetype slash = path.indexOf('/');
        if (slash < 0) {
            if (fileAtTop)
                *fileAtTop = true;
            continue;
        }
        folders.insert(QString::fromUtf8(path.left(slash)));
    }
    return folders;
}

Failure fail(const QString &why)
{
    return Failure::of(Failure::What::History, why);
}

QString fieldsFormat()
{
    // commit, author date, subject, then the trailers; fields split by 0x1f, commits by 0x1e.
    return QStringLiteral(
        "--format=%H%x1f%aI%x1f%s%x1f%(trailers:key=Kvl-Serial,valueonly,separator=%x20)"
        "%x1f%(trailers:key=Kvl-Model,valueonly,separator=%x20)"
        "%x1f%(trailers:key=Kvl-Station,valueonly,separator=%x20)%x1e");
}

QList<History::Change> parseChanges(const QByteArray &out)
{
    QList<History::Change> changes;
    for (const QByteArray &record : out.split('\x1e')) {
        const QList<QByteArray> fields = record.trimmed().split('\x1f');
        if (fields.size() != 6 || fields.at(3).trimmed().isEmpty())
            continue; // not a commit of a tester
        History::Change change;
        change.commit = QString::fromLatin1(fields.at(0));
        change.time = QDateTime::fromString(QString::fromUtf8(fields.at(1)), Qt::ISODate).toUTC();
        change.serialNumber = QString::fromUtf8(fields.at(3)).trimmed();
        change.model = QString::fromUtf8(fields.at(4)).trimmed();
        change.station = QString::fromUtf8(fields.at(5)).trimmed();
        change.what = QString::fromUtf8(fields.at(2));
        if (const QString prefix = change.serialNumber + QStringLiteral(": ");
            change.what.startsWith(prefix))
            change.what = change.what.mid(prefix.size());
        changes << change;
    }
    return changes;
}

} // namespace

History::History(const QString &root) : m_git(root) {}

Failure History::noSerialNumber()
{
    return fail(QStringLiteral("The KVL has no serial number, and a history keeps each tester "
                               "under its serial number."));
}

Outcome<History> History::open(const QString &path)
{
    const QString absolute = QDir(path).absolutePath();
    const QFileInfo info(absolute);
    if (GitRunner::program().isEmpty())
        return fail(QStringLiteral("The git program is not installed; a history needs it."));
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("%1 is not a folder.").arg(path));
    const bool fresh =
        !info.exists() || QDir(absolute).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    if (const QString why = createFolders(absolute); !why.isEmpty())
        return fail(QStringLiteral("Cannot create the folder %1: %2.").arg(path, why));
    History history(QFileInfo(absolute).canonicalFilePath());
    if (fresh) {
        const QStringList init{QStringLiteral("init"), QStringLiteral("-q")};
        if (const GitResult result = history.m_git.run(init); !result.ok())
            return fail(result.describe(init));
    }
    const QString top =
        history.m_git.text({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    if (top.isEmpty() || QFileInfo(top).canonicalFilePath() != history.root())
        return fail(QStringLiteral("%1 is not the top folder of a git work tree; a history is a "
                                   "folder that git init or git clone made.")
                        .arg(path));
    history.m_gitDir =
        history.m_git.text({QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    if (history.m_gitDir.isEmpty() || !QFileInfo(history.m_gitDir).isDir())
        return fail(QStringLiteral("git does not say where the repository of %1 keeps its data.")
                        .arg(path));
    const QString name = history.m_git.text(
        {QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("user.name")});
    const QString email = history.m_git.text(
        {QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("user.email")});
    if (!name.isEmpty() && !email.isEmpty()) {
        history.m_station = QStringLiteral("%1 <%2>").arg(name, email);
    } else {
        history.m_name = QStringLiteral("kvlctl");
        history.m_email = QStringLiteral("kvlctl@") + QSysInfo::machineHostName();
        history.m_station = QStringLiteral("%1 <%2>").arg(history.m_name, history.m_email);
    }
    // A clone that only reads, as at head office, gets the sightings with its next git pull.
    const QString branch = history.m_git.text({QStringLiteral("symbolic-ref"), QStringLiteral("-q"),
                                               QStringLiteral("--short"), QStringLiteral("HEAD")});
    const QString remote =
        branch.isEmpty() ? QString()
                         : history.m_git.text({QStringLiteral("config"), QStringLiteral("--get"),
                                               QStringLiteral("branch.%1.remote").arg(branch)});
    if (!remote.isEmpty() && remote != QLatin1String("."))
        history.fetchSightingsFrom(remote);
    return history;
}

Failure History::lock(int timeoutMs)
{
    const QString path = scratchParent() + QStringLiteral("/kvl-history.lock");
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(QStringLiteral("Cannot open %1.").arg(path));
    m_lock = std::shared_ptr<int>(new int(fd), [](int *descriptor) {
        ::close(*descriptor);
        delete descriptor;
    });
    for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 100) {
        if (waited >= timeoutMs) {
            m_lock.reset();
            return fail(QStringLiteral("Another kvlctl works in %1; it did not finish in %2 s.")
                            .arg(root())
                            .arg(timeoutMs / 1000));
        }
        QThread::msleep(100);
    }
    return {};
}

void History::fetchSightingsFrom(const QString &remote)
{
    // Every fetch of this remote, also a plain git fetch or git pull, brings the other
    // stations' sightings along.
    const QStringList fetchSpecs = m_git
                                       .text({QStringLiteral("config"), QStringLiteral("--get-all"),
                                              QStringLiteral("remote.%1.fetch").arg(remote)})
                                       .split(QLatin1Char('\n'));
    if (!fetchSpecs.contains(kSeenFetch))
        m_git.run({QStringLiteral("config"), QStringLiteral("--add"),
                   QStringLiteral("remote.%1.fetch").arg(remote), kSeenFetch});
}

QString History::scratchParent() const
{
    return m_gitDir;
}

QString History::commitIdentity(QMap<QString, QString> *environment) const
{
    if (!m_name.isEmpty()) {
        environment->insert(QStringLiteral("GIT_AUTHOR_NAME"), m_name);
        environment->insert(QStringLiteral("GIT_AUTHOR_EMAIL"), m_email);
        environment->insert(QStringLiteral("GIT_COMMITTER_NAME"), m_name);
        environment->insert(QStringLiteral("GIT_COMMITTER_EMAIL"), m_email);
    }
    return m_station;
}

QString History::seenRef() const
{
    // A ref name of plain characters, kept apart by a hash of the station and its host, so two
    // stations with one git identity still move refs of their own.
    QString readable;
    for (const QChar c : m_station.section(QLatin1Char('<'), 0, 0).trimmed()) {
        readable += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('-')
                        ? c
                        : QLatin1Char('_');
    }
    const QByteArray hash =
        QCryptographicHash::hash(
            (m_station + QLatin1Char('\n') + QSysInfo::machineHostName()).toUtf8(),
            QCryptographicHash::Sha1)
            .toHex()
            .left(10);
    return kSeenPrefix + readable.left(40) + QLatin1Char('-') + QString::fromLatin1(hash);
}

Outcome<History::Recorded> History::record(const QString &backupFolder, const Manifest &manifest,
                                           const QDateTime &time)
{
    Recorded result;
    if (manifest.serialNumber.isEmpty())
        return noSerialNumber();
    const QString folder = serialFolderName(manifest.serialNumber);
    const QDir dir(QDir(root()).filePath(folder));
    result.folder = dir.absolutePath();
    const QFileInfo info(result.folder);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return fail(
            QStringLiteral("%1 is not a plain folder; the history keeps nothing else there.")
                .arg(result.folder));
    if (const QString why = createFolders(result.folder); !why.isEmpty())
        return fail(QStringLiteral("Cannot create the folder %1: %2.").arg(result.folder, why));
    // Everything is checked before the first file goes: only files of ours are in the folder.
    const QFileInfoList present =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : present) {
        if (entry.isDir() && !entry.isSymLink())
            return fail(QStringLiteral("%1 holds a folder, and a tester's folder holds only "
                                       "its files.")
                            .arg(result.folder));
    }
    QList<std::pair<QString, QByteArray>> files;
    for (const Manifest::Entry &entry : manifest.files) {
        QFile file(QDir(backupFolder).filePath(entry.file));
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        files.append({entry.file, file.readAll()});
    }
    Manifest kept = manifest;
    kept.date = QDateTime(); // git keeps when
    files.append({Manifest::fileName(), QJsonDocument(kept.toJson()).toJson()});

    // The state before, from the last commit: what the summary compares with.
    std::optional<Manifest> before;
    if (const GitResult old =
            m_git.run({QStringLiteral("cat-file"), QStringLiteral("blob"),
                       QStringLiteral("HEAD:%1/%2").arg(folder, Manifest::fileName())});
        old.ok()) {
        if (Outcome<Manifest> read = Manifest::fromJson(old.out))
            before = std::move(*read);
    }

    // An interrupted run leaves the folder part-written; the commit is still the last state,
    // and the next run writes it whole.
    for (const QFileInfo &entry : present) {
        if (!QFile::remove(entry.absoluteFilePath()))
            return fail(QStringLiteral("Cannot remove %1.").arg(entry.absoluteFilePath()));
    }
    for (const auto &[name, bytes] : std::as_const(files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(bytes) != bytes.size() || !file.flush())
            return fail(
                QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }

    const QString pathspec = folder + QLatin1Char('/');
    const QStringList add{QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"),
                          pathspec};
    if (const GitResult added = m_git.run(add); !added.ok())
        return fail(added.describe(add));
    const GitResult same = m_git.run({QStringLiteral("diff"), QStringLiteral("--cached"),
                                      QStringLiteral("--quiet"), QStringLiteral("--"), pathspec});
    result.changed = same.started && !same.timedOut && same.exitCode == 1;
    if (!result.changed && !same.ok())
        return fail(same.describe({QStringLiteral("diff")}));
    QMap<QString, QString> environment = dated(time);
    const QString station = commitIdentity(&environment);
    if (result.changed) {
        result.summary = summaryLine(manifest.serialNumber, before, manifest);
        const QByteArray message = (result.summary + QStringLiteral("\n\n") +
                                    trailers(manifest.serialNumber, manifest.model, station))
                                       .toUtf8();
        // Only this folder: whatever else the user has staged stays as it is.
        const QStringList commit = commitFolderArguments(pathspec);
        if (const GitResult committed = m_git.run(commit, environment, message); !committed.ok())
            return fail(committed.describe(commit));
        result.commit = m_git.text(
            {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")});
    } else {
        result.summary = QStringLiteral("%1: no change").arg(trailerValue(manifest.serialNumber));
    }
    if (Failure unseen = updateSighting(folder, manifest, time); unseen.failed())
        return unseen;
    return result;
}

Failure History::updateSighting(const QString &folder, const Manifest &manifest,
                                const QDateTime &time)
{
    const QString ref = seenRef();
    QMap<QString, QString> environment = dated(time);
    const QString station = commitIdentity(&environment);
    const QString old = m_git.text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                                    QStringLiteral("--verify"), ref + QStringLiteral("^{commit}")});
    QList<QByteArray> entries;
    if (!old.isEmpty()) {
        const GitResult listed = m_git.run({QStringLiteral("ls-tree"), QStringLiteral("-z"), old});
        if (!listed.ok())
            return fail(listed.describe({QStringLiteral("ls-tree")}));
        for (const QByteArray &entry : listed.out.split('\0')) {
            if (!entry.isEmpty() && !entry.endsWith('\t' + folder.toUtf8()))
                entries << entry;
        }
    }
    const QJsonObject seen{{QStringLiteral("serialNumber"), manifest.serialNumber},
                           {QStringLiteral("model"), manifest.model},
                           {QStringLiteral("time"), time.toUTC().toString(Qt::ISODate)},
                           {QStringLiteral("station"), station}};
    const QStringList hashObject{QStringLiteral("hash-object"), QStringLiteral("-w"),
                                 QStringLiteral("--stdin")};
    const GitResult blob = m_git.run(hashObject, {}, QJsonDocument(seen).toJson());
    if (!blob.ok())
        return fail(blob.describe(hashObject));
    entries << "100644 blob " + blob.out.trimmed() + '\t' + folder.toUtf8();
    std::sort(entries.begin(), entries.end(), [](const QByteArray &a, const QByteArray &b) {
        return a.mid(a.indexOf('\t') + 1) < b.mid(b.indexOf('\t') + 1);
    });
    const QStringList mktree{QStringLiteral("mktree"), QStringLiteral("-z")};
    const GitResult tree = m_git.run(mktree, {}, entries.join('\0') + '\0');
    if (!tree.ok())
        return fail(tree.describe(mktree));
    QStringList commitTree{QStringLiteral("commit-tree"), QString::fromLatin1(tree.out.trimmed()),
                           QStringLiteral("-m"),
                           trailerValue(manifest.serialNumber) + QStringLiteral(" seen")};
    if (!old.isEmpty())
        commitTree << QStringLiteral("-p") << old;
    const GitResult commit = m_git.run(commitTree, environment);
    if (!commit.ok())
        return fail(commit.describe(commitTree));
    // The old value guards against another kvlctl that moved the ref meanwhile.
    const QStringList update{QStringLiteral("update-ref"), ref,
                             QString::fromLatin1(commit.out.trimmed()), old};
    if (const GitResult updated = m_git.run(update); !updated.ok())
        return fail(updated.describe(update));
    return {};
}

History::Pushed History::push(const QList<int> &pausesMs,
                              const std::function<void(const Failure &, int)> &waiting)
{
    Pushed result;
    const QString branch = m_git.text({QStringLiteral("symbolic-ref"), QStringLiteral("-q"),
                                       QStringLiteral("--short"), QStringLiteral("HEAD")});
    if (branch.isEmpty())
        return result;
    const QString remote = m_git.text({QStringLiteral("config"), QStringLiteral("--get"),
                                       QStringLiteral("branch.%1.remote").arg(branch)});
    const QString merge = m_git.text({QStringLiteral("config"), QStringLiteral("--get"),
                                      QStringLiteral("branch.%1.merge").arg(branch)});
    if (remote.isEmpty() || remote == QLatin1String(".") ||
        !merge.startsWith(QLatin1String("refs/heads/")))
        return result;
    const QString tracking =
        QStringLiteral("refs/remotes/%1/%2").arg(remote, merge.mid(int(sizeof "refs/heads/") - 1));
    result.upstream = QStringLiteral("%1/%2").arg(remote, merge.mid(int(sizeof "refs/heads/") - 1));

    fetchSightingsFrom(remote);

    QStringList pushArguments{QStringLiteral("push"), QStringLiteral("-q"), remote,
                              QStringLiteral("refs/heads/%1:%2").arg(branch, merge)};
    const QString seen = seenRef();
    if (!m_git
             .text({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                    seen})
             .isEmpty())
        pushArguments << seen + QLatin1Char(':') + seen;

    int failures = 0;
    int rebases = 0;
    for (;;) {
        const GitResult pushed = m_git.run(pushArguments);
        if (pushed.ok()) {
            result.state = Pushed::State::Pushed;
            return result;
        }
        result.failure = fail(pushed.describe(pushArguments));
        // Refused because another station pushed first, or the remote is not there: a fetch
        // tells them apart without reading git's words.
        const QStringList fetch{QStringLiteral("fetch"), QStringLiteral("-q"), remote};
        if (const GitResult fetched = m_git.run(fetch); fetched.ok()) {
            const bool behind =
                !m_git
                     .text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                            QStringLiteral("--verify"), tracking})
                     .isEmpty() &&
                m_git.run({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), tracking,
                           QStringLiteral("HEAD")})
                        .exitCode == 1;
            if (behind && rebases < 5) {
                ++rebases;
                if (Failure failed = rebaseOnto(tracking, &result.notes); failed.failed()) {
                    result.state = Pushed::State::Failed;
                    result.failure = std::move(failed);
                    return result;
                }
                continue;
            }
        }
        if (failures >= pausesMs.size()) {
            result.state = Pushed::State::Failed;
            return result;
        }
        if (waiting)
            waiting(result.failure, pausesMs.at(failures));
        QThread::msleep(ulong(pausesMs.at(failures)));
        ++failures;
    }
}

Failure History::rebaseOnto(const QString &upstreamRef, QStringList *notes)
{
    const QString localTip = m_git.text(
        {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")});
    const QString upstreamTip =
        m_git.text({QStringLiteral("rev-parse"), QStringLiteral("--verify"), upstreamRef});
    const QMap<QString, QString> noEditor{{QStringLiteral("GIT_EDITOR"), QStringLiteral("true")}};
    const QStringList rebase{QStringLiteral("rebase"), QStringLiteral("-q"),
                             QStringLiteral("--autostash"),
                             QStringLiteral("--committer-date-is-author-date"), upstreamRef};
    GitResult result = m_git.run(rebase, noEditor);
    for (int round = 0; !result.ok(); ++round) {
        const bool stopped = !m_git
                                  .text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                                         QStringLiteral("--verify"), QStringLiteral("REBASE_HEAD")})
                                  .isEmpty();
        if (!stopped)
            return fail(result.describe(rebase));
        Failure unresolved = round < 1000 ? resolveConflicts(notes)
                                          : fail(QStringLiteral("The rebase does not end."));
        if (unresolved.failed()) {
            m_git.run({QStringLiteral("rebase"), QStringLiteral("--abort")});
            unresolved.detail += QStringLiteral(" The rebase was undone; the commits are kept.");
            return unresolved;
        }
        result = m_git.run({QStringLiteral("rebase"), QStringLiteral("--continue")}, noEditor);
    }
    notes->append(QStringLiteral("Another station pushed first: rebased onto %1.")
                      .arg(upstreamRef.section(QLatin1Char('/'), 2)));
    return keepLaterBackups(localTip, upstreamTip, notes);
}

Failure History::resolveConflicts(QStringList *notes)
{
    const GitResult unmerged = m_git.run({QStringLiteral("diff"), QStringLiteral("--name-only"),
                                          QStringLiteral("-z"), QStringLiteral("--diff-filter=U")});
    bool fileAtTop = false;
    const QSet<QString> folders = topFolders(unmerged.out, &fileAtTop);
    if (!unmerged.ok() || fileAtTop)
        return fail(QStringLiteral("A conflict outside the testers' folders needs a person."));
    // In each tester folder the commit being replayed wins for now: its backup stays whole.
    // Which backup the folder ends as is settled once the rebase is done.
    for (const QString &folder : folders) {
        if (!m_git
                 .run({QStringLiteral("cat-file"), QStringLiteral("-e"),
                       QStringLiteral("REBASE_HEAD:%1/%2").arg(folder, Manifest::fileName())})
                 .ok())
            return fail(
                QStringLiteral("A conflict in %1, which is no tester's folder, needs a person.")
                    .arg(folder));
        const QString pathspec = folder + QLatin1Char('/');
        const QStringList remove{QStringLiteral("rm"),
                                 QStringLiteral("-r"),
                                 QStringLiteral("-q"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("--ignore-unmatch"),
                                 QStringLiteral("--"),
                                 pathspec};
        const QStringList take{QStringLiteral("checkout"), QStringLiteral("REBASE_HEAD"),
                               QStringLiteral("--"), pathspec};
        if (const GitResult removed = m_git.run(remove); !removed.ok())
            return fail(removed.describe(remove));
        if (const GitResult taken = m_git.run(take); !taken.ok())
            return fail(taken.describe(take));
        notes->append(
            QStringLiteral("%1: both stations changed it; both commits are kept.").arg(folder));
    }
    // Resolved to no change at all: the commit is still kept, empty.
    if (m_git.run({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")})
            .exitCode == 0) {
        const QString date =
            m_git.text({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%ad"),
                        QStringLiteral("--date=raw"), QStringLiteral("REBASE_HEAD")});
        const QStringList keep{QStringLiteral("commit"), QStringLiteral("-q"),
                               QStringLiteral("--allow-empty"), QStringLiteral("-C"),
                               QStringLiteral("REBASE_HEAD")};
        if (const GitResult kept = m_git.run(keep, {{QStringLiteral("GIT_COMMITTER_DATE"), date}});
            !kept.ok())
            return fail(kept.describe(keep));
    }
    return {};
}

Failure History::keepLaterBackups(const QString &localTip, const QString &upstreamTip,
                                  QStringList *notes)
{
    const QString base = m_git.text({QStringLiteral("merge-base"), localTip, upstreamTip});
    const auto changedFolders = [&](const QString &tip) {
        QStringList diff{QStringLiteral("diff"), QStringLiteral("--name-only"),
                         QStringLiteral("-z")};
        if (base.isEmpty())
            diff = {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"),
                    QStringLiteral("-z"), tip};
        else
            diff << base << tip;
        return topFolders(m_git.run(diff).out);
    };
    const QSet<QString> both = changedFolders(localTip) & changedFolders(upstreamTip);
    for (const QString &folder : both) {
        const QString pathspec = folder + QLatin1Char('/');
        const auto lastBackup = [&](const QString &tip) {
            return m_git
                .text({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%at"),
                       tip, QStringLiteral("--"), pathspec})
                .toLongLong();
        };
        const QString later =
            lastBackup(localTip) >= lastBackup(upstreamTip) ? localTip : upstreamTip;
        const QString wanted =
            m_git.text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                        QStringLiteral("--verify"), later + QLatin1Char(':') + folder});
        const QString now =
            m_git.text({QStringLiteral("rev-parse"), QStringLiteral("-q"),
                        QStringLiteral("--verify"), QStringLiteral("HEAD:") + folder});
        if (wanted.isEmpty() || wanted == now)
            continue;
        const QList<Change> last =
            parseChanges(m_git
                             .run({QStringLiteral("log"), QStringLiteral("-1"), fieldsFormat(),
                                   later, QStringLiteral("--"), pathspec})
                             .out);
        if (last.isEmpty())
            continue; // not a tester's folder
        const Change &from = last.constFirst();
        const QStringList remove{QStringLiteral("rm"),
                                 QStringLiteral("-r"),
                                 QStringLiteral("-q"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("--ignore-unmatch"),
                                 QStringLiteral("--"),
                                 pathspec};
        const QStringList take{QStringLiteral("checkout"), later, QStringLiteral("--"), pathspec};
        const QStringList commit = commitFolderArguments(pathspec);
        const QString message =
            QStringLiteral("%1: back to the later backup, of %2\n\n")
                .arg(trailerValue(from.serialNumber), from.time.toString(Qt::ISODate)) +
            trailers(from.serialNumber, from.model, from.station);
        QMap<QString, QString> environment = dated(from.time);
        commitIdentity(&environment);
        for (const QStringList &step : {remove, take}) {
            if (const GitResult done = m_git.run(step); !done.ok())
                return fail(done.describe(step));
        }
        if (const GitResult done = m_git.run(commit, environment, message.toUtf8()); !done.ok())
            return fail(done.describe(commit));
        notes->append(QStringLiteral("%1: set to the later backup, of %2 by %3.")
                          .arg(folder, from.time.toString(Qt::ISODate), from.station));
    }
    return {};
}

QList<History::Change> History::changes(const QString &serialNumber) const
{
    QStringList arguments{QStringLiteral("log"), fieldsFormat()};
    if (!serialNumber.isEmpty()) {
        arguments << QStringLiteral("--") << serialFolderName(serialNumber) + QLatin1Char('/');
    }
    const GitResult log = m_git.run(arguments);
    return log.ok() ? parseChanges(log.out) : QList<Change>();
}

QList<History::Sighting> History::sightings() const
{
    const QStringList refs =
        m_git
            .text({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                   kSeenPrefix, kRemoteSeenPrefix})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QMap<QString, Sighting> latest;
    QByteArray wanted;
    QStringList folders;
    for (const QString &ref : refs) {
        const GitResult listed = m_git.run({QStringLiteral("ls-tree"), QStringLiteral("-z"), ref});
        for (const QByteArray &entry : listed.out.split('\0')) {
            const qsizetype tab = entry.indexOf('\t');
            const QList<QByteArray> head = entry.left(tab).split(' ');
            if (tab < 0 || head.size() != 3 || head.at(1) != "blob")
                continue;
            wanted += head.at(2) + '\n';
            folders << QString::fromUtf8(entry.mid(tab + 1));
        }
    }
    if (folders.isEmpty())
        return {};
    // All blobs in one run: "<sha> blob <size>\n<bytes>\n" each.
    const GitResult batch =
        m_git.run({QStringLiteral("cat-file"), QStringLiteral("--batch")}, {}, wanted);
    qsizetype at = 0;
    for (const QString &folder : std::as_const(folders)) {
        const qsizetype lineEnd = batch.out.indexOf('\n', at);
        if (lineEnd < 0)
            break;
        const QList<QByteArray> header = batch.out.mid(at, lineEnd - at).split(' ');
        if (header.size() != 3) {
            at = lineEnd + 1;
            continue;
        }
        const qsizetype size = header.at(2).toLongLong();
        const QJsonObject seen = QJsonDocument::fromJson(batch.out.mid(lineEnd + 1, size)).object();
        at = lineEnd + 1 + size + 1;
        Sighting sighting{
            folder, seen.value(QStringLiteral("serialNumber")).toString(),
            seen.value(QStringLiteral("model")).toString(),
            QDateTime::fromString(seen.value(QStringLiteral("time")).toString(), Qt::ISODate),
            seen.value(QStringLiteral("station")).toString()};
        if (!sighting.time.isValid())
            continue;
        if (!latest.contains(folder) || latest[folder].time < sighting.time)
            latest.insert(folder, sighting);
    }
    return latest.values();
}
