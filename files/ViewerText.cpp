#include "files/ViewerText.h"

#include "files/AnsiText.h"
#include "files/TextLines.h"

QStringList viewerLines(const QByteArray &fileBytes)
{
    QStringList lines = splitLines(ansiToText(fileBytes));
    // "a\r\nb\r\n" holds two lines, and an empty file none.
    if (fileBytes.isEmpty() || fileBytes.endsWith('\r') || fileBytes.endsWith('\n'))
        lines.removeLast();
    return lines;
}

QByteArray viewerBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += textToAnsi(line) + "\r\n";
    return bytes;
}
