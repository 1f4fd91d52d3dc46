#pragma once

#include <QProcess>

// What the benchmark looks at in another program, and how it stops one (ProcessProbe_unix.cpp,
// ProcessProbe_win.cpp).
struct ProcessFigures
{
    double peakKiB = 0;  // the most memory it has held at once (VmHWM; the peak working set)
    double rssKiB = 0;   // what it holds now (VmRSS; the working set)
    int descriptors = 0; // its open file descriptors (its open handles on Windows)
};

namespace ProcessProbe {

// The figures of the running program `pid`; false when they cannot be read (it is ending).
bool figuresOf(qint64 pid, ProcessFigures *figures);
// Makes `process` start so that interrupt() reaches it alone (on Windows: a hidden console of
// its own).
void prepare(QProcess &process);
// Asks a started process to stop as Ctrl+C would (SIGINT; Ctrl+C on its console on Windows);
// false when the request could not be made.
bool interrupt(QProcess &process);

} // namespace ProcessProbe
