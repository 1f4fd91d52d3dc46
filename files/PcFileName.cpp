#include "files/PcFileName.h"

#include "files/FileKinds.h"
#include "files/KindWords.h"
#include "files/ProductNames.h"

namespace {

const QString kTxt = QStringLiteral(".txt");

// The longest stem, in UTF-8 bytes. With a product's "-slot127", a backup's
// "-2", ".txt", and the ".NAME.XXXXXX" a save writes first beside the file,
// a name stays within the 143 bytes eCryptfs takes, and far within the 255
// of ext4, XFS and Btrfs.
constexpr qsizetype kMaxStemBytes = 100;

// The longest start of `text` that takes at most `maxBytes` in UTF-8, never
// ending inside a character.
QString cutToUtf8(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const qsizetype size = QStringView(text).mid(end, length).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += length;
    }
    return text.left(end);
}

// A product's stem: its name as people read it ("$A$G$E Barley" is "ΔΩΣ Barley"),
// each run of its letters and digits kept and joined by "-": "ΔΩΣ-Barley",
// "Grain-001". Nothing else of the name reaches the file system, so no
// separator, control character, dot or blank can, on Linux or Windows.
QString productStem(const QString &nameLine)
{
    const QList<uint> points = decodeProductName(nameLine).name.toUcs4();
    QList<uint> kept;
    bool gap = false;
    for (const uint point : points) {
        if (!QChar::isLetterOrNumber(char32_t(point))) {
            gap = !kept.isEmpty();
            continue;
        }
        if (gap)
            kept << uint('-');
        gap = false;
        kept << point;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

// Windows gives these names, with any extension, to devices: "NUL.txt" is no file there.
bool isWindowsDeviceName(const QString &stem)
{
    static const QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("NUL")};
    const QString upper = stem.toUpper();
    if (names.contains(upper))
        return true;
    // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits Windows counts.
    return upper.size() == 4 &&
           (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
           (upper.at(3).isDigit() || upper.at(3) == QChar(0x00B9) || upper.at(3) == QChar(0x00B2) ||
            upper.at(3) == QChar(0x00B3));
}

// The name without ".txt"; empty when line 0 names no kind.
QString baseName(const QStringList &lines)
{
    const auto kind = kindOf(lines.value(0), AllKindsOrder);
    if (!kind)
        return QString();
    QString name;
    if (*kind == FileKind::Product) {
        name = productStem(lines.value(fileKindInfo(*kind).nameLine));
    } else {
        name = defaultSaveName([&lines](int line) { return lines.value(line); }).trimmed();
        if (name.endsWith(kTxt, Qt::CaseInsensitive))
            name.chop(kTxt.size());
        for (QChar &c : name) {
            if (c < QLatin1Char(' ') || c == QChar(0x7F) ||
                QStringLiteral("/\\:*?\"<>|").contains(c))
                c = QLatin1Char('_');
        }
        if (name.startsWith(QLatin1Char('.')))
            name[0] = QLatin1Char('_');
        if (isWindowsDeviceName(name))
            name += QLatin1Char('_');
    }
    if (name.isEmpty()) {
        name = kindWord(*kind);
        name[0] = name[0].toUpper();
    }
    // A long name line must not make the file impossible to write.
    name = cutToUtf8(name, kMaxStemBytes);
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    return name;
}

} // namespace

QString pcFileName(const QStringList &lines, int slotNumber)
{
    const QString base = baseName(lines);
    if (base.isEmpty())
        return QString();
    if (!isKindLine(lines.value(0), FileKind::Product))
        return base + kTxt;
    return base + QStringLiteral("-slot") + QString::number(slotNumber) + kTxt;
}
