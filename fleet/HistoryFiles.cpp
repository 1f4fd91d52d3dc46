/*
 * Reads settings and refs straight from a repository's files, and gives up with nullopt wherever
 * the plain reading here might differ from git's. The config reader takes simple lines only and
 * stops at the first one it does not handle. The two ref readers first check that refs are kept as
 * files, then look at the loose files, and then at packed-refs. An empty answer means that nothing
 * is there, which callers must keep apart from nullopt.
 */
#include "fleet/HistoryFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Only lower-case digits pass, so a symbolic ref's text or a half-written id is refused.
bool isObjectId(const QByteArray &text)
{
    if (text.size() != 40)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Refs kept in files, one a file or in packed-refs: what git's own files store writes.
bool filesStore(const QString &gitDir)
{
    return QFileInfo(gitDir + QStringLiteral("/refs")).isDir() &&
           !QFileInfo::exists(gitDir + QStringLiteral("/reftable"));
}

std::optional<QByteArray> packedRefs(const QString &gitDir)
{
    QFile file(gitDir + QStringLiteral("/packed-refs"));
    // A repository without packed-refs simply has no packed refs: that is a sure answer, unlike a
    // file that cannot be read or is over 64 MiB.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
        return std::nullopt;
    return file.readAll();
}

} // namespace

std::optional<QMap<QString, QString>> readHistoryConfig(const QString &gitDir)
{
    QFile file(gitDir + QStringLiteral("/config"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    QMap<QString, QString> settings;
    QString section;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // [section] or [section "subsection"]; anything else is for git to read.
            const qsizetype end = line.lastIndexOf(QLatin1Char(']'));
            // The bracket must end the line, so a header followed by a comment or a setting is
            // refused.
            if (end < 0 || end != line.size() - 1)
                return std::nullopt;
            const QString inside = line.mid(1, end - 1).trimmed();
            const qsizetype quote = inside.indexOf(QLatin1Char('"'));
            if (quote < 0) {
                if (inside.contains(QLatin1Char(' ')))
                    return std::nullopt;
                section = inside.toLower();
            } else {
                // For [remote "origin"], inside has its first quote at 7, sub is origin" and
                // section becomes remote.origin; a line url = x below it is then kept as
                // remote.origin.url. The subsection keeps its case, since git tells subsections
                // apart by it.
                const QString sub = inside.mid(quote + 1);
                if (!sub.endsWith(QLatin1Char('"')) || sub.chopped(1).contains(QLatin1Char('"')) ||
                    sub.contains(QLatin1Char('\\')))
                    return std::nullopt;
                section =
                    inside.left(quote).trimmed().toLower() + QLatin1Char('.') + sub.chopped(1);
            }
            // The section's name is in lower case by now, so this catches includeIf as well as
            // include.
            if (section.startsWith(QLatin1String("include")))
                return std::nullopt; // settings from another file
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? line : line.left(equals)).trimmed().toLower();
        QString value = equals < 0 ? QStringLiteral("true") : line.mid(equals + 1).trimmed();
        // Quotes, escapes, comments after a value and continued lines are for git to read.
        if (section.isEmpty() || key.isEmpty() || value.contains(QLatin1Char('"')) ||
            value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('#')) ||
            value.contains(QLatin1Char(';')))
            return std::nullopt;
        for (const QChar c : key) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
                return std::nullopt;
        }
        // A key set twice, to a and then to b, ends up as a, a line break and b, in the file's
        // order.
        QString &kept = settings[section + QLatin1Char('.') + key];
        kept = kept.isEmpty() ? value : kept + QLatin1Char('\n') + value;
        if (settings.size() > 10000)
            return std::nullopt;
    }
    return settings;
}

std::optional<QString> readHistoryRef(const QString &gitDir, const QString &ref)
{
    if (!filesStore(gitDir))
        return std::nullopt;
    QFile loose(gitDir + QLatin1Char('/') + ref);
    // The loose file has to be asked first: git leaves the old value in packed-refs when a ref
    // moves, so the packed one may be stale.
    if (loose.exists()) {
        if (!loose.open(QIODevice::ReadOnly) || loose.size() > 100)
            return std::nullopt;
        const QByteArray id = loose.readAll().trimmed();
        if (!isObjectId(id))
            return std::nullopt; // a symbolic ref, or one being written
        return QString::fromLatin1(id);
    }
    const std::optional<QByteArray> packed = packedRefs(gitDir);
    if (!packed)
        return std::nullopt;
    const QByteArray wanted = ' ' + ref.toUtf8();
    for (const QByteArray &line : packed->split('\n')) {
        // The exact length makes the whole name match: for refs/heads/main, wanted has 16
        // characters and only a line of 56 fits. Comment lines and the ids of peeled tags fall out
        // the same way.
        if (line.endsWith(wanted) && line.size() == 40 + wanted.size() && isObjectId(line.left(40)))
            return QString::fromLatin1(line.left(40));
    }
    return QString();
}

std::optional<bool> historyHasRefs(const QString &gitDir, const QString &prefix)
{
    if (!filesStore(gitDir))
        return std::nullopt;
    const QString folder = gitDir + QLatin1Char('/') + prefix;
    // A folder with no files in it proves nothing, as its refs may all have been packed, so the
    // search goes on below.
    if (QFileInfo(folder).isDir()) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    const std::optional<QByteArray> packed = packedRefs(gitDir);
    if (!packed)
        return std::nullopt;
    // The blank in front ties the prefix to the start of a ref's name, so the same text further
    // inside a name does not count.
    return packed->contains(' ' + prefix.toUtf8());
}
