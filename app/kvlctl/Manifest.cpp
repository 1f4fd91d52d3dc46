/*
 * Writes a backup's manifest as JSON, reads it back, and checks a backup folder against it. toJson
 * and fromJson share the same keys; loadChecked reads the manifest's file, hands the bytes to
 * fromJson, then reads each listed file and compares its hash from sha256Of. A failure comes back
 * as an empty optional with the reason in *problem, which must therefore not be null. fromJson
 * gives only a fragment of a sentence, and loadChecked puts the file's path around it.
 */
#include "app/kvlctl/Manifest.h"

#include "files/KindWords.h"
#include "files/PcFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// No folder parts: a manifest must not reach outside its backup.
bool isPlainName(const QString &name)
{
    // The manifest's own name is refused as well: such an entry would have to carry the hash of
    // the very file it is written in.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && name != Manifest::fileName();
}

} // namespace

QByteArray Manifest::sha256Of(const QByteArray &bytes)
{
    // The 32 bytes of the hash become 64 lower-case hex digits, the form fromJson checks for and
    // loadChecked compares with.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QJsonObject Manifest::toJson() const
{
    QJsonArray entries;
    for (const Entry &entry : files) {
        QJsonObject object{{QStringLiteral("file"), entry.file},
                           {QStringLiteral("kind"), kindWord(entry.kind)},
                           {QStringLiteral("sha256"), QString::fromLatin1(entry.sha256)}};
        // Other kinds have no slot key; fromJson reads the missing key as 0 and accepts that for
        // them.
        if (entry.kind == FileKind::Product)
            object.insert(QStringLiteral("slot"), entry.slot);
        entries.append(object);
    }
    return {{QStringLiteral("version"), Version},
            {QStringLiteral("serialNumber"), serialNumber},
            {QStringLiteral("model"), model},
            {QStringLiteral("date"), date.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("slotCount"), slotCount},
            {QStringLiteral("files"), entries}};
}

std::optional<Manifest> Manifest::fromJson(const QByteArray &json, QString *problem)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Text that does not parse gives a null document, for which isObject() is false too, so this
    // one test covers broken JSON and JSON of another shape.
    if (!document.isObject()) {
        *problem = QStringLiteral("it is not a JSON object (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // A version that is missing or not a number is compared as 0.
    if (object.value(QStringLiteral("version")).toInt() != Version) {
        *problem = QStringLiteral("its version is not %1").arg(Version);
        return std::nullopt;
    }
    Manifest manifest;
    manifest.serialNumber = object.value(QStringLiteral("serialNumber")).toString();
    manifest.model = object.value(QStringLiteral("model")).toString();
    manifest.date =
        QDateTime::fromString(object.value(QStringLiteral("date")).toString(), Qt::ISODate);
    manifest.slotCount = object.value(QStringLiteral("slotCount")).toInt();
    QStringList seen;
    for (const QJsonValue &value : object.value(QStringLiteral("files")).toArray()) {
        const QJsonObject fileObject = value.toObject();
        Entry entry;
        entry.file = fileObject.value(QStringLiteral("file")).toString();
        const auto kind = kindFromWord(fileObject.value(QStringLiteral("kind")).toString());
        entry.slot = fileObject.value(QStringLiteral("slot")).toInt();
        // The hashes are compared byte for byte later, so upper-case digits are brought to the
        // form sha256Of makes.
        entry.sha256 = fileObject.value(QStringLiteral("sha256")).toString().toLatin1().toLower();
        // kind must be tested before *kind is read, and the order of the terms sees to that. A
        // product without a slot key has slot 0 and is refused, as is a file name listed twice.
        // One bad entry rejects the whole manifest.
        if (!isPlainName(entry.file) || seen.contains(entry.file) || !kind ||
            entry.sha256.size() != 64 || (*kind == FileKind::Product && entry.slot < 1)) {
            *problem = QStringLiteral("its entry for \"%1\" is incomplete").arg(entry.file);
            return std::nullopt;
        }
        entry.kind = *kind;
        seen << entry.file;
        manifest.files << entry;
    }
    return manifest;
}

std::optional<Manifest> Manifest::loadChecked(const QString &folder, QList<QByteArray> *contents,
                                              QString *problem)
{
    const QDir dir(folder);
    QFile file(dir.filePath(fileName()));
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    QString why;
    // At most MaxSize bytes are parsed; the text of a longer file is cut off there.
    const auto manifest = fromJson(file.read(MaxSize), &why);
    if (!manifest) {
        *problem = QStringLiteral("%1 is damaged: %2.").arg(file.fileName(), why);
        return std::nullopt;
    }
    // Cleared only once the manifest is good, then filled in the order of its files, so
    // contents[i] belongs to files[i]. A failure further down leaves it partly filled: use it only
    // when a manifest is returned.
    contents->clear();
    for (const Entry &entry : manifest->files) {
        QFile stored(dir.filePath(entry.file));
        // Every file the tester keeps is smaller than a PC file may be.
        const QByteArray bytes =
            stored.open(QIODevice::ReadOnly) ? stored.read(PcFile::MaxSize) : QByteArray();
        // Tested before the hash, because an unreadable file also gives empty bytes and would
        // otherwise be reported as damaged.
        if (stored.error() != QFileDevice::NoError || !stored.isOpen()) {
            *problem =
                QStringLiteral("Cannot read %1: %2").arg(stored.fileName(), stored.errorString());
            return std::nullopt;
        }
        if (sha256Of(bytes) != entry.sha256) {
            *problem = QStringLiteral("%1 does not match its SHA-256 in the manifest: the backup "
                                      "is damaged.")
                           .arg(stored.fileName());
            return std::nullopt;
        }
        contents->append(bytes);
    }
    return manifest;
}
