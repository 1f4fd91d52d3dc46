#include "tester/StoredFile.h"

#include "files/ViewerText.h"

StoredFile StoredFile::read(TesterLink &link, FileKind kind, int slotIndex)
{
    StoredFile file;
    file.kind = kind;
    const TesterLink::TextReply reply = link.readFile(kind, slotIndex);
    file.error = reply.error;
    if (file.error == TesterLink::Error::None) {
        file.lines = reply.lines();
        file.bytes = viewerBytes(file.lines);
    }
    return file;
}
