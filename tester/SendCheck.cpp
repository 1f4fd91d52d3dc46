#include "tester/SendCheck.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "tester/ReportProtocol.h"
#include "tester/TesterLink.h"

SendRefusal checkKind(std::optional<FileKind> kind, bool engineeringMode)
{
    if (!kind)
        return SendRefusal::UnknownKind;
    switch (sendRule(*kind)) {
    case SendRule::Always:
        return SendRefusal::None;
    case SendRule::EngineeringOnly:
        return engineeringMode ? SendRefusal::None : SendRefusal::NeedsEngineering;
    case SendRule::Never:
        break;
    }
    return SendRefusal::NeverSent;
}

SendCheck checkSend(const FileText &file, bool engineeringMode, TesterLink &link)
{
    SendCheck check;
    check.size = file.bytes.size();
    check.refusal = checkKind(file.kind, engineeringMode);
    if (!check.ok())
        return check;
    // checkKind has refused a file without a kind, so the dereference has a value here.
    const FileKindInfo &info = fileKindInfo(*file.kind);
    // A file in slots whose name line the tester would store empty: it lists the slot as free.
    if (info.inSlots && storedNameLine(file).isEmpty()) {
        check.refusal = SendRefusal::EmptyName;
        return check;
    }
    // A kind outside slots skips the count and goes straight to the size test.
    if (info.inSlots && link.freeSlots() <= 0) {
        check.refusal = SendRefusal::NoFreeSlot;
        return check;
    }
    check.capacity = link.fileCapacity(*file.kind);
    // A capacity of -1 is unknown and refuses nothing; a file of exactly the capacity passes.
    if (check.capacity >= 0 && check.size > check.capacity)
        check.refusal = SendRefusal::TooLarge;
    return check;
}

QString tooLargeWords(qsizetype size, int capacity)
{
    return QStringLiteral("the file is too large for the KVL: it holds %1 bytes, and the KVL holds "
                          "and gives back at most %2 bytes in one file.")
        .arg(size)
        .arg(capacity);
}

QString emptyNameWords()
{
    return QStringLiteral("the product name line is empty as the KVL would store it (it keeps only "
                          "the characters 32 to 127), so the KVL would list its slot as free.");
}

QByteArray storedNameLine(const FileText &file)
{
    // The bytes the send writes, not Latin-1: a character such as the euro sign is one
    // byte above 0x7F there, which the tester drops.
    return ReportProtocol::asReadBack(textToAnsi(file.nameLine()));
}
