#pragma once

// What kvlctl's exit status tells a script.
enum ExitCode : int {
    Done = 0,
    Failed = 1,   // the command ran and did not succeed
    Usage = 2,    // the command line is wrong, or a question could not be asked
    NoTester = 3, // no tester is plugged in (or none at --device)
    Busy = 4,     // another program holds the tester
};
