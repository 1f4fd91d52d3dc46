/*
 * Converts between a history's values and the bytes git stores for them: tree objects, record
 * commits and sighting files. Commits go both ways: message() writes the trailers and parse()
 * reads them back, with differenceLine() and parseDifference() as the matching pair for each
 * change. The tester's serial number is worked out from the folder name in both commits and
 * sightings, and input without a valid one is refused. A refusal is a nullopt, or for a commit a
 * filled problem, while a bad change line costs only itself.
 */
#include "fleet/HistoryRecord.h"

#include "files/SerialFolderName.h"

#include "files/KindWords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString historyPrintable(QString text)
{
    for (QChar &c : text) {
        // Characters are replaced before the ends are trimmed, so a text that ends in a line break
        // comes out with a "?" there.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return text.trimmed();
}

namespace {

// Shared by message() and parse(), so that a record is never written with more changes than are
// read back.
constexpr int MaxDifferences = 1000;
constexpr qsizetype MaxNameSize = 200;
const QByteArray kChangeTrailer = QByteArrayLiteral("Kvl-Change: ");

// "VERB KIND", and for a product its name as a JSON string: one line, whatever its bytes.
QByteArray differenceLine(const HistoryDifference &difference)
{
    QByteArray line = difference.verb.toUtf8() + ' ' + difference.kind.toUtf8();
    if (difference.kind == QLatin1String("product")) {
        // The name is wrapped in an array because QJsonDocument holds only arrays and objects;
        // mid() then takes the two brackets off. JSON escapes line breaks, which keeps the trailer
        // on one line.
        const QByteArray array =
            QJsonDocument(QJsonArray{difference.name}).toJson(QJsonDocument::Compact);
        line += ' ' + array.mid(1, array.size() - 2);
    }
    return line;
}

// Splits at the first two blanks only. In changed product "A B", verbEnd is 7 and kindEnd is 15,
// and the rest is the JSON name with its own blank intact.
std::optional<HistoryDifference> parseDifference(const QByteArray &line)
{
    static const QList<QByteArray> verbs{"added", "removed", "changed", "moved"};
    const qsizetype verbEnd = line.indexOf(' ');
    if (verbEnd < 0 || !verbs.contains(line.left(verbEnd)))
        return std::nullopt;
    const qsizetype kindEnd = line.indexOf(' ', verbEnd + 1);
    const QString kind =
        QString::fromUtf8(line.mid(verbEnd + 1, kindEnd < 0 ? -1 : kindEnd - verbEnd - 1));
    const std::optional<FileKind> known = kindFromWord(kind);
    if (!known)
        return std::nullopt;
    HistoryDifference difference{QString::fromLatin1(line.left(verbEnd)), kind, QString()};
    const bool product = *known == FileKind::Product;
    // A product must have a name and any other kind must not: "added language" passes, while
    // "added product" alone and "added language x" are refused.
    if (product != (kindEnd >= 0))
        return std::nullopt;
    if (product) {
        QJsonParseError error{};
        // Puts back the brackets that differenceLine() took off. The size check then refuses a
        // line with two names, which would also be a valid array.
        const QJsonDocument name =
            QJsonDocument::fromJson('[' + line.mid(kindEnd + 1) + ']', &error);
        if (error.error != QJsonParseError::NoError || name.array().size() != 1 ||
            !name.array().at(0).isString())
            return std::nullopt;
        difference.name = name.array().at(0).toString();
        if (difference.name.size() > MaxNameSize)
            return std::nullopt;
    }
    return difference;
}

} // namespace

QJsonArray historyDifferencesJson(const QList<HistoryDifference> &differences)
{
    QJsonArray array;
    for (const HistoryDifference &difference : differences) {
        QJsonObject object{{QStringLiteral("verb"), difference.verb},
                           {QStringLiteral("kind"), difference.kind}};
        // Only products carry a name, so other kinds leave the member out instead of giving an
        // empty one.
        if (difference.kind == QLatin1String("product"))
            object.insert(QStringLiteral("name"), difference.name);
        array.append(object);
    }
    return array;
}

std::optional<QList<HistoryTreeEntry>> parseHistoryTree(const QByteArray &bytes)
{
    QList<HistoryTreeEntry> entries;
    qsizetype at = 0;
    // No bytes at all are a valid, empty tree and give an empty list, not nullopt.
    while (at < bytes.size()) {
        const qsizetype space = bytes.indexOf(' ', at);
        const qsizetype nul = space < 0 ? -1 : bytes.indexOf('\0', space);
        // After the NUL come 20 bytes of id, so an entry needs nul + 21 bytes to be whole. For
        // mode 100644 and the name a, space is 6, nul is 8 and the next entry starts at 29.
        if (space < 0 || nul < 0 || nul + 21 > bytes.size() || space - at < 5 || space - at > 6)
            return std::nullopt;
        const QByteArray mode = bytes.mid(at, space - at);
        const QByteArray name = bytes.mid(space + 1, nul - space - 1);
        // A mode is octal digits; a name is one plain part of a path.
        if (std::any_of(mode.cbegin(), mode.cend(), [](char c) { return c < '0' || c > '7'; }) ||
            name.isEmpty() || name.contains('/') || name == "." || name == "..")
            return std::nullopt;
        entries.append({mode, QString::fromUtf8(name), bytes.mid(nul + 1, 20).toHex()});
        at = nul + 21;
    }
    return entries;
}

HistoryRecord HistoryRecord::parse(const QByteArray &commit)
{
    HistoryRecord parsed;
    const qsizetype headerEnd = commit.indexOf("\n\n");
    if (headerEnd < 0) {
        parsed.problem = QStringLiteral("it has no message");
        return parsed;
    }
    qint64 seconds = -1;
    for (const QByteArray &line : commit.left(headerEnd).split('\n')) {
        if (!line.startsWith("author "))
            continue;
        const QList<QByteArray> words = line.split(' ');
        bool ok = false;
        // The seconds are counted from the end, as an author's name may hold blanks: in "author
        // Station 1 <s> 1700000000 +0100" they are the fifth of six words. The zone is not needed,
        // since the seconds are already UTC.
        seconds = words.size() >= 3 ? words.at(words.size() - 2).toLongLong(&ok) : -1;
        if (!ok)
            seconds = -1;
    }
    if (seconds < 0 || seconds > 253402300799) { // at most 9999-12-31
        parsed.problem = QStringLiteral("it has no author's date");
        return parsed;
    }
    parsed.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QList<QByteArray> lines = commit.mid(headerEnd + 2).split('\n');
    const QString subject = QString::fromUtf8(lines.value(0)).left(1000);
    QString folder;
    // Starts after the subject. Lines with other trailers, Kvl-Serial and Kvl-Station among them,
    // are passed over, and if Kvl-Folder comes twice the last one counts.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // Exactly as written: a folder name may start with a blank, and never ends in one.
        if (line.startsWith("Kvl-Folder: "))
            folder = QString::fromUtf8(line.mid(12));
        else if (line.startsWith("Kvl-Model: "))
            parsed.model = QString::fromUtf8(line.mid(11)).trimmed().left(200);
        else if (line.startsWith(kChangeTrailer) && parsed.differences.size() < MaxDifferences)
            if (const auto difference = parseDifference(line.mid(kChangeTrailer.size())))
                parsed.differences << *difference;
    }
    // From here on a refused record may already hold a time, a model and differences, so problem
    // has to be looked at before any of them is used.
    if (folder.isEmpty()) {
        parsed.problem = QStringLiteral("it names no tester's folder");
        return parsed;
    }
    const QString serial = serialFromFolderName(folder);
    if (serial.isEmpty()) {
        parsed.problem = QStringLiteral("%1 is no tester's folder").arg(historyPrintable(folder));
        return parsed;
    }
    parsed.folder = folder;
    parsed.serialNumber = serial;
    const QString prefix = historyPrintable(serial) + QStringLiteral(": ");
    // For the serial number AB12, "AB12: 2 products changed" becomes "2 products changed"; a
    // subject that does not start that way is kept whole. The prefix is made printable first
    // because a subject is one line of text.
    parsed.what = subject.startsWith(prefix) ? subject.mid(prefix.size()) : subject;
    return parsed;
}

QByteArray HistoryRecord::message(const QString &summary, const QString &folder,
                                  const QString &serialNumber, const QString &model,
                                  const QString &station,
                                  const QList<HistoryDifference> &differences)
{
    // The folder trailer names the tester exactly, whatever its serial number's bytes; the
    // others are for people, as git log shows them, and the changes for programs too.
    QByteArray text =
        (summary + QStringLiteral("\n\nKvl-Folder: ") + folder + QStringLiteral("\nKvl-Serial: ") +
         historyPrintable(serialNumber) + QStringLiteral("\nKvl-Model: ") +
         historyPrintable(model) + QStringLiteral("\nKvl-Station: ") + station + QLatin1Char('\n'))
            .toUtf8();
    // Changes past the first 1000 are left out of the message without a word.
    for (qsizetype i = 0; i < differences.size() && i < MaxDifferences; ++i)
        text += kChangeTrailer + differenceLine(differences.at(i)) + '\n';
    return text;
}

std::optional<HistorySightingText> HistorySightingText::parse(const QString &name,
                                                              const QByteArray &bytes)
{
    constexpr qsizetype MaxSize = 4096;
    const QString serial = serialFromFolderName(name);
    // The size is checked before the JSON is parsed, so an oversized file costs no parsing.
    if (serial.isEmpty() || bytes.size() > MaxSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject seen = document.object();
    const QJsonValue model = seen.value(QStringLiteral("model"));
    const QJsonValue time = seen.value(QStringLiteral("time"));
    if (!model.isString() || !time.isString())
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(time.toString(), Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    QList<QDate> days;
    // A missing list is accepted and leaves days empty, but one that is present must be right
    // throughout. toArray() gives an empty array for any other type, so isArray() is what refuses,
    // say, a number here.
    if (const QJsonValue listed = seen.value(QStringLiteral("days")); !listed.isUndefined()) {
        const QJsonArray array = listed.toArray();
        if (!listed.isArray() || array.size() > HistorySightingText::MaxDays)
            return std::nullopt;
        for (const QJsonValue &day : array) {
            const QDate date = QDate::fromString(day.toString(), Qt::ISODate);
            // Each day must be later than the one before, which keeps the list oldest first and
            // free of duplicates: 2026-12-01 twice refuses the whole sighting.
            if (!day.isString() || !date.isValid() || (!days.isEmpty() && date <= days.last()))
                return std::nullopt;
            days << date;
        }
    }
    return HistorySightingText{serial, historyPrintable(model.toString()).left(200), when.toUTC(),
                               days};
}
