#pragma once

// What every program of this tree does first, before its application object: what the system's
// runtime needs of a Qt program there (ProgramStart_unix.cpp, ProgramStart_win.cpp).
namespace ProgramStart {

void prepare();

} // namespace ProgramStart
