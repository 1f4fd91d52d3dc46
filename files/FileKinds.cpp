/*
 * Tells a file's kind by comparing its whole first line with the table's letters, so kinds are
 * defined in the table alone.
 */
#include "files/FileKinds.h"

bool isKindLine(const QString &line0, FileKind kind)
{
    return line0.size() == 1 && line0.at(0) == QLatin1Char(fileKindInfo(kind).letter);
}

std::optional<FileKind> kindOf(const QString &line0)
{
    return kindOf(line0, AllKindsOrder);
}

QString cutAfterFirstBlank(const QString &line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.left(blank + 1);
}
