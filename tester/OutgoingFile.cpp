/*
 * Derives the kind and the outgoing bytes from the split lines, not from the input; without lines
 * the kind is sought for an empty string.
 */
#include "tester/OutgoingFile.h"

#include "files/ViewerText.h"

OutgoingFile OutgoingFile::fromBytes(const QByteArray &fileBytes)
{
    OutgoingFile file;
    file.lines = viewerLines(fileBytes);
    file.kind = kindOf(file.lines.value(0), AllKindsOrder);
    file.bytes = viewerBytes(file.lines);
    return file;
}
