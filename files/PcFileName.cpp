#include "files/PcFileName.h"

#include "files/FileKinds.h"
#include "files/KindWords.h"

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

// The name without ".txt"; empty when line 0 names no kind.
QString baseName(const QStringList &lines)
{
    const auto kind = kindOf(lines.value(0), AllKindsOrder);
    if (!kind)
        return QString();
    QString name = defaultSaveName([&lines](int line) { return lines.value(line); }).trimmed();
    if (name.endsWith(kTxt, Qt::CaseInsensitive))
        name.chop(kTxt.size());
    for (QChar &c : name) {
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    if (name.isEmpty()) {
        name = kindWord(*kind);
        name[0] = name[0].toUpper();
    }
    // A long name line must not make the file impossible to write.
    return cutToUtf8(name, kMaxStemBytes);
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
