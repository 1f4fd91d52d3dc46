/*
 * Supplies the Windows refusal wording: one sentence from two joined literals, the first keeping
 * its trailing space.
 */
#include "tests/ui/tst_connection.h"

QString ConnectionWords::refusalExplained()
{
    return QStringLiteral("Close any other program that may hold the KVL, unplug it and plug it "
                          "in again.");
}
