#include "tester/StoredFile.h"

#include "files/ViewerText.h"
#include "tester/ReportProtocol.h"

StoredFile StoredFile::read(TesterLink &link, FileKind kind, int slotIndex)
{
    StoredFile file;
    file.kind = kind;
    const int argument = kind == FileKind::Product ? slotIndex : 0;
    const TesterLink::TextReply reply = link.readText(ReportProtocol::readRequest(kind), argument);
    file.error = reply.error;
    if (file.error == TesterLink::Error::None) {
        file.lines = reply.lines();
        file.bytes = viewerBytes(file.lines);
    }
    return file;
}
