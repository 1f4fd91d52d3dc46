/*
 * Stops a child with SIGINT, which needs no preparation before start.
 */
#include "files/ChildStop.h"

#include <csignal>

void ChildStop::prepare(QProcess &) {}

bool ChildStop::interrupt(QProcess &process)
{
    // Pid 0 would make kill() signal this program's own process group.
    return process.processId() > 0 && ::kill(pid_t(process.processId()), SIGINT) == 0;
}
