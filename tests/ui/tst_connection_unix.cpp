/*
 * Supplies the Unix refusal wording as a single word, not a full sentence.
 */
#include "tests/ui/tst_connection.h"

QString ConnectionWords::refusalExplained()
{
    return QStringLiteral("udev");
}
