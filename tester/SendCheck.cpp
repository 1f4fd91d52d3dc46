#include "tester/SendCheck.h"

#include "files/SendRule.h"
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
    if (*kind == FileKind::Product) {
        QByteArray nameLine = bytes.split('\n').value(2);
        if (nameLine.endsWith('\r'))
            nameLine.chop(1);
        if (ReportProtocol::asReadBack(nameLine).isEmpty()) {
            check.refusal = SendRefusal::EmptyName;
            return check;
        }
    }
    if (*kind == FileKind::Product && link.freeSlots() <= 0) {
        check.refusal = SendRefusal::NoFreeSlot;
        return check;
    }
    check.capacity = link.fileCapacity(*kind);
    if (check.capacity >= 0 && check.size > check.capacity)
        check.refusal = SendRefusal::TooLarge;
    return check;
}
