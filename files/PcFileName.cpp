#include "files/PcFileName.h"

#include "files/FileKinds.h"
#include "files/KindWords.h"

namespace {

const QString kTxt = QStringLiteral(".txt");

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
