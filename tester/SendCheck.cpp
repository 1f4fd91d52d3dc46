#include "tester/SendCheck.h"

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

SendCheck checkSend(std::optional<FileKind> kind, const QByteArray &bytes, bool engineeringMode,
                    TesterLink &link)
{
    SendCheck check;
    check.size = bytes.size();
    check.refusal = checkKind(kind, engineeringMode);
    if (!check.ok())
        return check;
    const FileKindInfo &info = fileKindInfo(*kind);
    // A file in slots whose name line the tester would store empty: it lists the slot as free.
    if (info.inSlots) {
        QByteArray nameLine = bytes.split('\n').value(info.nameLine);
        if (nameLine.endsWith('\r'))
            nameLine.chop(1);
        if (ReportProtocol::asReadBack(nameLine).isEmpty()) {
            check.refusal = SendRefusal::EmptyName;
            return check;
        }
    }
    if (info.inSlots && link.freeSlots() <= 0) {
        check.refusal = SendRefusal::NoFreeSlot;
        return check;
    }
    check.capacity = link.fileCapacity(*kind);
    if (check.capacity >= 0 && check.size > check.capacity)
        check.refusal = SendRefusal::TooLarge;
    return check;
}
