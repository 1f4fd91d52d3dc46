#pragma once

#include <QProcess>

// The platform's requests to stop, made by a test: StopRequests_unix.cpp sends signals,
// StopRequests_win.cpp console control events.
namespace StopRequests {

// Ctrl+C from outside is ChildStop's (files/ChildStop.h): prepare() before the start, then
// interrupt().
// Asks a started process to end as the system does at shutdown (SIGTERM). False on Windows,
// where only the system sends that request (the console's close, a log-off).
bool terminateFromOutside(QProcess &process);
// Asks this program to stop, as the system's other request does (SIGTERM; Ctrl+C, which goes
// to every process of the console). False when the system cannot make the request here (Wine
// sends console events only on a console that a terminal backs).
bool stopThisProgram();

} // namespace StopRequests
