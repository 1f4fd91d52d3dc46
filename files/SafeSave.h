#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

// Writes a whole file so that a failure never costs the user the file that was
// there: beside it and renamed over it where that is possible and harmless, or
// in place where it is not (a folder we may not write to, a file with other hard
// links or another owner, a device or pipe), keeping the file's permissions.
// A file the user may not write is refused and left alone (CannotCreate).
// Never blocks on a pipe or device. SafeSave_unix.cpp and SafeSave_win.cpp.
namespace SafeSave {

enum class Stage {
    Done,
    CannotCreate, // nothing was written
    CannotWrite,  // the write failed; see `unchanged`
};

struct Outcome
{
    Stage stage = Stage::Done;
    std::error_code error; // of the failed step, empty when the system gave none
    bool existed = false;  // a file of that name was there before
    bool unchanged = true; // that file is as it was (meaningful when it existed)
    bool ok() const { return stage == Stage::Done; }
};

Outcome save(const QString &fileName, const QByteArray &bytes);

} // namespace SafeSave
