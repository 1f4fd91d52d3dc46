/*
 * Decodes a file's bytes before splitting them into lines; the way back ends every line with CR
 * LF, whatever break it had.
 */
#include "files/ViewerText.h"

#include "files/AnsiText.h"
#include "files/TextLines.h"

QStringList viewerLines(const QByteArray &fileBytes)
{
    return splitFileLines(ansiToText(fileBytes));
}

QByteArray viewerBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += textToAnsi(line) + "\r\n";
    return bytes;
}
