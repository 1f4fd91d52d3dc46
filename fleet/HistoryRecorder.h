#pragma once

#include "fleet/History.h"
#include "fleet/HistoryBackup.h"

#include <QtGlobal>

#include <functional>

// How long the recorder waits for the repository, and when it tries a failed push again.
struct RetryPolicy
{
    int lockWaitMs = 0;     // for another kvlctl working in the same repository
    int firstPauseMs = 0;   // after the first failed push; doubled after each further one
    int longestPauseMs = 0; // the pauses grow no longer than this
    // At most this many tries, and none begun this long after the first one began; -1: tried
    // again for as long as the program runs.
    int tries = -1;
    qint64 giveUpAfterMs = -1;

    // A one-shot command (backup --history, watch --once): a few tries, and the whole gives up
    // within about two minutes, each try being bounded itself.
    static RetryPolicy oneShot();
    // The station: tried again for good, the pauses growing to a few minutes.
    static RetryPolicy station();

    // The pause before the next try after `failures` failed ones (at least 1), the first of
    // them begun `elapsedMs` ago; -1 when there is to be no further try.
    int pauseAfter(int failures, qint64 elapsedMs) const;
};

// The one place a backup becomes a record of the history and records go to its remote: for
// backup --history and for the station alike. A record is local and never waits on the remote;
// a push that fails leaves the records where they are, and any later push carries them.
class HistoryRecorder
{
public:
    HistoryRecorder(History history, RetryPolicy policy);

    const History &history() const { return m_history; }
    const RetryPolicy &policy() const { return m_policy; }

    // Takes the backup as the tester's record, waiting for the repository within the policy's
    // lock wait.
    Outcome<History::Recorded> record(const HistoryBackup &taken);
    // One push, itself bounded.
    History::Pushed publishOnce();
    // Pushes, and tries again after the policy's pauses until it goes through or the policy
    // gives up; `waiting` hears of each failure that is tried again, and the pause.
    History::Pushed
    publish(const std::function<void(const Failure &failure, int pauseMs)> &waiting = {});

private:
    History m_history;
    RetryPolicy m_policy;
};
