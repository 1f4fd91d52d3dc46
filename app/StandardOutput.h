#pragma once

// The window program's --version and --help go to standard output byte for byte as written:
// StandardOutput_unix.cpp and StandardOutput_win.cpp.
namespace StandardOutput {

// Run before anything is printed: no "\n" becomes "\r\n" on the way out.
void carryBytesAsWritten();

} // namespace StandardOutput
