/*
 * Answers every query with no failure, without looking at the path.
 */
#include "fleet/ReferenceRights.h"

Failure ReferenceRights::writableByOthers(const QFileInfo &, bool)
{
    return {};
}
