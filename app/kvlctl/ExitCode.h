#pragma once

#include <QString>

// What kvlctl's exit status tells a script.
enum class ExitCode : int {
    Done = 0,
    Failed = 1,   // the command ran and did not succeed
    Usage = 2,    // the command line is wrong, or a question could not be asked
    NoTester = 3, // no tester is plugged in (or none at --device)
    InUse = 4,    // another program holds the tester
    Differs = 5,  // diff or sync: the tester and the folder differ
};

// How a command ends when it does not succeed: thrown from anywhere in it and
// caught in one place in main, which says `message` and exits with `code`.
struct CommandFailure
{
    ExitCode code = ExitCode::Failed;
    QString message;
};
