#include "files/FileKinds.h"

const FileKindInfo &fileKindInfo(FileKind kind)
{
    return FileKinds[static_cast<size_t>(kind)];
}

bool isKindLine(const QString &line0, FileKind kind)
{
    return line0.size() == 1 && line0.at(0) == QLatin1Char(fileKindInfo(kind).letter);
}

QString cutAfterFirstBlank(const QString &line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.left(blank + 1);
}
