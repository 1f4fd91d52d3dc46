/*
 * Both directions read the word column of FileKinds; the way back needs an exact, case-sensitive
 * match.
 */
#include "files/KindWords.h"

QString kindWord(FileKind kind)
{
    return QString::fromLatin1(fileKindInfo(kind).word);
}

std::optional<FileKind> kindFromWord(const QString &word)
{
    for (const FileKindInfo &info : FileKinds) {
        if (word == QLatin1String(info.word))
            return info.kind;
    }
    return std::nullopt;
}
