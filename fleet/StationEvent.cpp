/*
 * Turns a station event's step and result into the fixed words used for them in text. Both
 * functions depend only on their argument, so the same value gives the same word.
 */
#include "fleet/StationEvent.h"

QString stationStepWord(StationEvent::Step step)
{
    switch (step) {
    case StationEvent::Step::Start:
        return QStringLiteral("start");
    case StationEvent::Step::Arrive:
        return QStringLiteral("arrive");
    case StationEvent::Step::Leave:
        return QStringLiteral("leave");
    case StationEvent::Step::Hold:
        return QStringLiteral("hold");
    case StationEvent::Step::Backup:
        return QStringLiteral("backup");
    case StationEvent::Step::History:
        return QStringLiteral("history");
    case StationEvent::Step::Sync:
        return QStringLiteral("sync");
    case StationEvent::Step::Release:
        return QStringLiteral("release");
    case StationEvent::Step::Push:
        // Push leaves the switch for the return below it, which also gives a value outside the
        // enumerators a word. With no default label, compilers that check switches can point out a
        // newly added step.
        break;
    }
    return QStringLiteral("push");
}

QString stationResultWord(StationEvent::Result result)
{
    switch (result) {
    case StationEvent::Result::Ok:
        return QStringLiteral("ok");
    case StationEvent::Result::Note:
        return QStringLiteral("note");
    case StationEvent::Result::Failed:
        return QStringLiteral("failed");
    case StationEvent::Result::InUse:
        return QStringLiteral("in use");
    case StationEvent::Result::Committed:
        return QStringLiteral("committed");
    case StationEvent::Result::Unchanged:
        // Unchanged takes the same way out as Push does above.
        break;
    }
    return QStringLiteral("unchanged");
}
