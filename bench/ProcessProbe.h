#pragma once

#include <QtGlobal>

// What the benchmark looks at in another program (ProcessProbe_unix.cpp, ProcessProbe_win.cpp);
// files/ChildStop stops one.
struct ProcessFigures
{
    double peakKiB = 0;  // the most memory it has held at once (VmHWM; the peak working set)
    double rssKiB = 0;   // what it holds now (VmRSS; the working set)
    int descriptors = 0; // its open file descriptors (its open handles on Windows)
};

namespace ProcessProbe {

// The figures of the running program `pid`; false when they cannot be read (it is ending).
bool figuresOf(qint64 pid, ProcessFigures *figures);

} // namespace ProcessProbe
