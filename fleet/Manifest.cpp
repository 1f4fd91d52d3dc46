#include "fleet/Manifest.h"

#include "files/KindWords.h"
#include "files/PcFile.h"
#include "files/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <cstring>

namespace {

bool isSha256(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Text from the manifest as a message shows it: a control character (a NUL
// would end the message where it stands) written as JSON writes it, "\u0000".
QString shown(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// Why `name` cannot be a file of the backup; empty when it can. A manifest
// must not reach outside its folder.
QString nameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("an empty file name");
    // Windows takes a backslash for a folder part too.
    if (QDir::fromNativeSeparators(name).contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QStringLiteral("a folder part in its file name");
    if (name.contains(QChar(0)))
        return QStringLiteral("a NUL in its file name");
    if (name == Manifest::fileName())
        return QStringLiteral("the manifest's own name");
    return QString();
}

// Reads the keys of one object with their types; the first problem names the key.
class Reader
{
public:
    Reader(const QJsonObject &object, QString where) : m_object(object), m_where(std::move(where))
    {
    }

    QString string(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString())
            fail(key, value.isUndefined() ? "is missing" : "is not a string");
        return value.toString();
    }

    int integer(const char *key, int low, int high)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const double number = value.toDouble(-1);
        // The range first: a number outside it must never be converted to int.
        if (!value.isDouble() || !(number >= low && number <= high) ||
            number != std::floor(number)) {
            fail(key, value.isUndefined() ? "is missing"
                                          : "is not a whole number in the range it must have");
            return 0;
        }
        return int(number);
    }

    bool has(const char *key) const { return m_object.contains(QLatin1String(key)); }

    void fail(const char *key, const char *what)
    {
        if (m_problem.isEmpty())
            m_problem =
                QStringLiteral("%1\"%2\" %3").arg(m_where, QLatin1String(key), QLatin1String(what));
    }
    void failWith(const QString &problem)
    {
        if (m_problem.isEmpty())
            m_problem = m_where + problem;
    }
    const QString &problem() const { return m_problem; }

private:
    QJsonObject m_object;
    QString m_where;
    QString m_problem;
};

} // namespace

QByteArray Manifest::sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QJsonObject Manifest::toJson() const
{
    QJsonArray entries;
    for (const Entry &entry : files) {
        QJsonObject object{{QStringLiteral("file"), entry.file},
                           {QStringLiteral("kind"), kindWord(entry.kind)},
                           {QStringLiteral("sha256"), QString::fromLatin1(entry.sha256)}};
        if (entry.kind == FileKind::Product) {
            object.insert(QStringLiteral("slot"), entry.slot);
            object.insert(QStringLiteral("nameLine"), QString::fromLatin1(entry.nameLine));
        }
        entries.append(object);
    }
    QJsonObject object{{QStringLiteral("version"), Version},
                       {QStringLiteral("serialNumber"), serialNumber},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("slotCount"), slotCount},
                       {QStringLiteral("files"), entries}};
    if (date.isValid())
        object.insert(QStringLiteral("date"), date.toUTC().toString(Qt::ISODate));
    return object;
}

Outcome<Manifest> Manifest::fromJson(const QByteArray &json)
{
    auto fail = [](const QString &why) { return Failure::of(Failure::What::Folder, why); };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        return fail(parseError.error != QJsonParseError::NoError
                        ? QStringLiteral("it is not JSON (%1)").arg(parseError.errorString())
                        : QStringLiteral("it is not a JSON object"));
    }
    const QJsonObject object = document.object();
    Reader top(object, QString());
    // The version first: a manifest of a later program may differ in anything else.
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != Version) {
        return fail(
            version.isUndefined()
                ? QStringLiteral("\"version\" is missing")
                : QStringLiteral("its version is not %1, the one this program reads").arg(Version));
    }
    Manifest manifest;
    manifest.serialNumber = top.string("serialNumber");
    manifest.model = top.string("model");
    // A history repository's manifest has no date: git keeps when it changed.
    if (top.has("date")) {
        manifest.date = QDateTime::fromString(top.string("date"), Qt::ISODate);
        if (top.problem().isEmpty() && !manifest.date.isValid())
            top.fail("date", "is not a date");
    }
    manifest.slotCount = top.integer("slotCount", 0, 255);
    const QJsonValue files = object.value(QStringLiteral("files"));
    if (!files.isArray())
        top.fail("files", files.isUndefined() ? "is missing" : "is not an array");
    else if (files.toArray().isEmpty())
        top.fail("files", "is empty: a backup holds at least one file");
    if (!top.problem().isEmpty())
        return fail(top.problem());

    QSet<QString> names;
    QSet<QByteArray> hashes;
    QSet<int> usedSlotNumbers;
    QSet<FileKind> kinds;
    const QJsonArray array = files.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        if (!value.isObject())
            return fail(QStringLiteral("entry %1 of \"files\" is not an object").arg(i + 1));
        const QJsonObject fileObject = value.toObject();
        const QString name = fileObject.value(QStringLiteral("file")).toString();
        Reader entryReader(
            fileObject, name.isEmpty() ? QStringLiteral("entry %1: ").arg(i + 1)
                                       : QStringLiteral("the entry for \"%1\": ").arg(shown(name)));
        Entry entry;
        entry.file = entryReader.string("file");
        const QString kindText = entryReader.string("kind");
        const QString sha = entryReader.string("sha256");
        if (!entryReader.problem().isEmpty())
            return fail(entryReader.problem());
        if (const QString why = nameProblem(entry.file); !why.isEmpty())
            entryReader.failWith(QStringLiteral("it has ") + why);
        else if (names.contains(entry.file.toLower()))
            entryReader.failWith(QStringLiteral("a duplicate name: another entry has it"));
        const auto kind = kindFromWord(kindText);
        if (!kind)
            entryReader.failWith(QStringLiteral("an unknown kind \"%1\"").arg(shown(kindText)));
        if (!isSha256(sha))
            entryReader.fail("sha256", "is not 64 lower-case hexadecimal digits");
        else if (hashes.contains(sha.toLatin1()))
            entryReader.failWith(QStringLiteral("the same text as another entry"));
        if (kind && *kind == FileKind::Product) {
            entry.slot = entryReader.integer("slot", 1, 255);
            if (entryReader.problem().isEmpty() && usedSlotNumbers.contains(entry.slot))
                entryReader.failWith(
                    QStringLiteral("slot %1 is named by another entry too").arg(entry.slot));
            // Written by every backup since product names were kept; older ones lack it.
            if (entryReader.has("nameLine"))
                entry.nameLine = entryReader.string("nameLine").toLatin1();
        } else if (kind) {
            if (kinds.contains(*kind))
                entryReader.failWith(
                    QStringLiteral("a second %1 file: a tester holds one").arg(kindText));
            if (entryReader.has("slot"))
                entryReader.fail("slot", "belongs to product files only");
        }
        if (!entryReader.problem().isEmpty())
            return fail(entryReader.problem());
        entry.kind = *kind;
        entry.sha256 = sha.toLatin1();
        names.insert(entry.file.toLower());
        hashes.insert(entry.sha256);
        if (entry.kind == FileKind::Product)
            usedSlotNumbers.insert(entry.slot);
        else
            kinds.insert(entry.kind);
        manifest.files << entry;
    }
    return manifest;
}

Outcome<Manifest::Checked> Manifest::loadChecked(const QString &folder)
{
    const QDir dir(folder);
    auto fail = [](const QString &text) { return Failure::of(Failure::What::Folder, text); };
    // Neither the manifest nor a file of the backup may be a link, a pipe or a
    // device: why `path` cannot be taken, or empty.
    auto whyNot = [](const QString &path, const PcFile::Loaded &loaded) {
        if (loaded.error == std::errc::too_many_symbolic_link_levels)
            return QStringLiteral("%1 is a symbolic link, and a backup holds none.").arg(path);
        if (loaded.error)
            return QStringLiteral("Cannot read %1: %2.").arg(path, systemMessage(loaded.error));
        if (loaded.notRegular)
            return QStringLiteral("%1 is not a regular file.").arg(path);
        return QString();
    };
    const QString manifestPath = dir.filePath(fileName());
    const PcFile::Loaded manifestFile =
        PcFile::load(manifestPath, PcFile::Follow::NoLinks, MaxSize);
    if (const QString why = whyNot(manifestPath, manifestFile); !why.isEmpty())
        return fail(why);
    const QByteArray &json = manifestFile.bytes;
    if (json.size() >= MaxSize)
        return fail(QStringLiteral("%1 is too large for a manifest.").arg(manifestPath));
    const Outcome<Manifest> manifest = fromJson(json);
    if (!manifest)
        return fail(
            QStringLiteral("%1 is damaged: %2.").arg(manifestPath, manifest.failure().describe()));
    Checked checked{*manifest, {}};
    for (const Entry &entry : manifest->files) {
        const QString path = dir.filePath(entry.file);
        const PcFile::Loaded file = PcFile::load(path, PcFile::Follow::NoLinks, PcFile::MaxSize);
        if (const QString why = whyNot(path, file); !why.isEmpty())
            return fail(why);
        const QByteArray &bytes = file.bytes;
        // Every file a tester keeps is smaller than a PC file may be.
        if (bytes.size() >= PcFile::MaxSize)
            return fail(QStringLiteral("%1 is too large for a file of the KVL.").arg(path));
        if (sha256Of(bytes) != entry.sha256)
            return fail(QStringLiteral("%1 does not match its SHA-256 in the manifest: the backup "
                                       "is damaged.")
                            .arg(path));
        checked.contents.append(bytes);
    }
    return checked;
}
