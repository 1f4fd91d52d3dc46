/*
 * Both requests are SIGTERM, sent to a child or raised in this process.
 */
#include "tests/support/StopRequests.h"

#include <csignal>

bool StopRequests::terminateFromOutside(QProcess &process)
{
    return ::kill(pid_t(process.processId()), SIGTERM) == 0;
}

bool StopRequests::stopThisProgram()
{
    return ::raise(SIGTERM) == 0;
}
