#pragma once

#include <QProcess>

// The platform's requests to stop, made by a test: StopRequests_unix.cpp sends signals,
// StopRequests_win.cpp console control events.
namespace StopRequests {

// Makes `process` start so that stopFromOutside() can reach it alone (on Windows: a process
// group of its own on this program's console).
void prepare(QProcess &process);
// Asks a started process to stop as Ctrl+C would (SIGINT; CTRL_BREAK_EVENT on Windows, the
// one a process group can be sent). False when the system cannot make the request here.
bool stopFromOutside(QProcess &process);
// Asks this program to stop, as the system's other request does (SIGTERM; Ctrl+C, which goes
// to every process of the console). False when the system cannot make the request here (Wine
// sends console events only on a console that a terminal backs).
bool stopThisProgram();

} // namespace StopRequests
