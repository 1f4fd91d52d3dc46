#pragma once

#include "fleet/FileSet.h"
#include "fleet/SyncPipeline.h"
#include "tester/Failure.h"

#include <QString>

#include <memory>

// A sync run of one tester with the reference as it was read for it: the plan points into it.
struct StationSync
{
    FileSet reference;
    PipelineResult result;
};

// What the station did with one tester, or with its history: one line of watch's output. The
// station says what happened; a front end words it.
struct StationEvent
{
    // Start: what the station does; Arrive and Leave: a tester plugged in and pulled out.
    enum class Step { Start, Arrive, Leave, Hold, Backup, History, Sync, Release, Push };
    enum class Result { Ok, Note, Failed, InUse, Committed, Unchanged };

    QString device; // the tester's path; the history's folder for a push; empty at the start
    QString serial; // empty before the tester's identity is read, and for a push
    Step step = Step::Hold;
    Result result = Result::Ok;
    QString message;   // a note, a failure in words, a commit's summary, or what the station does
    QString directory; // Backup Ok: where the backup is
    QString commit;    // History Committed: the commit, abbreviated
    QString upstream;  // Push Ok: where it went
    int sent = 0;      // Sync Ok: files sent
    int deleted = 0;   // Sync Ok: products deleted
    Failure failure;   // Failed and InUse: what failed, for the exit status
    // Sync Failed, when the sync ran: the run, for the front end's words.
    std::shared_ptr<const StationSync> sync;

    bool isFailure() const { return result == Result::Failed || result == Result::InUse; }
};

// "start", "arrive", "leave", "hold", "backup", "history", "sync", "release", "push".
QString stationStepWord(StationEvent::Step step);
// "ok", "note", "failed", "in use", "committed", "unchanged".
QString stationResultWord(StationEvent::Result result);
