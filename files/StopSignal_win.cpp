#include "files/StopSignal.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <windows.h>

namespace {

// The system calls the console's handler on a thread of its own and hands it no context: the
// one StopSignal of the program is found here.
std::mutex g_mutex;
std::condition_variable g_ended;
StopSignal *g_listener = nullptr;
bool g_listening = false;

// Windows ends the program a few seconds after a console close when the handler returns, or
// when it has not returned by then; the handler waits for the program's own end meanwhile.
constexpr auto kCloseWait = std::chrono::milliseconds(4500);

BOOL WINAPI handleConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    std::unique_lock lock(g_mutex);
    if (!g_listening)
        return FALSE;
    if (g_listener)
        QMetaObject::invokeMethod(g_listener, &StopSignal::stopRequested, Qt::QueuedConnection);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        g_ended.wait_for(lock, kCloseWait, [] { return !g_listening; });
    return TRUE;
}

} // namespace

struct StopSignal::Platform
{
};

StopSignal::StopSignal(QObject *parent) : QObject(parent), m_platform(std::make_unique<Platform>())
{
    {
        std::lock_guard lock(g_mutex);
        g_listener = this;
        g_listening = true;
    }
    // Ctrl+C may have been switched off for this process by whoever started it.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    m_listening = ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE) != 0;
}

StopSignal::~StopSignal()
{
    ::SetConsoleCtrlHandler(handleConsoleEvent, FALSE);
    std::lock_guard lock(g_mutex);
    g_listening = false;
    g_listener = nullptr;
    g_ended.notify_all();
}
