/*
 * Turns one tester read into a parsed file that carries its error.
 */
#include "tester/StoredFile.h"

StoredFile StoredFile::read(TesterLink &link, FileKind kind, SlotNumber slot)
{
    StoredFile file;
    file.asked = kind;
    const TesterLink::TextReply reply = link.readFile(kind, slot);
    file.error = reply.error;
    // Assigns the base part only, so asked and error survive.
    if (file.error == TesterLink::Error::None)
        static_cast<FileText &>(file) = FileText::fromLines(reply.lines());
    return file;
}
