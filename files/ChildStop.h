#pragma once

#include <QProcess>

// Asking a program this one started to stop as a user at its console would: SIGINT on Linux
// (ChildStop_unix.cpp), Ctrl+C on a console of the child's own on Windows (ChildStop_win.cpp).
// It is StopSignal's other end, for the benchmark and the tests that stop a watch.
namespace ChildStop {

// Makes `process` start so that interrupt() reaches it alone (on Windows: a hidden console of
// its own). Call before start().
void prepare(QProcess &process);
// Asks a started process to stop as Ctrl+C would; false when the request could not be made.
bool interrupt(QProcess &process);

} // namespace ChildStop
