#pragma once

#include <system_error>

// kvlctl's standard streams as the system has them: ConsoleStreams_unix.cpp and
// ConsoleStreams_win.cpp.
namespace ConsoleStreams {

enum class Stream { Input, Output, Error };

// Run first, before anything opens a file. The streams carry the bytes as written: UTF-8 on a
// console and no CR LF translation. A stream the program was started without gets a stand-in
// that takes nothing, so that no file opened later takes its place. False when standard output
// was closed.
bool prepare();
bool isTerminal(Stream stream);
// Waits at most `timeoutMs` for one byte of standard input and reads it; false when it timed
// out, the input ended or failed. Nothing past that byte is taken.
bool readInputByte(char *byte, int timeoutMs);
// The same, telling the end of the input from a wait that timed out and a read that failed.
enum class Read { Byte, End, TimedOut, Failed };
Read readInput(char *byte, int timeoutMs);
// Closes standard output; the system's error when the close failed.
std::error_code closeOutput();

} // namespace ConsoleStreams
