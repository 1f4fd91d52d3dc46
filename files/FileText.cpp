/*
 * Both factories meet in fromLines, so bytes are rebuilt from the lines, not kept as they came in.
 */
#include "files/FileText.h"

#include "files/ViewerText.h"

FileText FileText::fromBytes(const QByteArray &fileBytes)
{
    return fromLines(viewerLines(fileBytes));
}

FileText FileText::fromLines(const QStringList &lines)
{
    FileText file;
    file.lines = lines;
    // An empty list gives "" here, and so no kind.
    file.kind = kindOf(lines.value(0));
    file.bytes = viewerBytes(lines);
    return file;
}

QString FileText::nameLine() const
{
    if (!kind)
        return QString();
    const int line = fileKindInfo(*kind).nameLine;
    return line < 0 ? QString() : lines.value(line);
}
