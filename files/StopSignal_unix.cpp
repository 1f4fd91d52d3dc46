#include "files/StopSignal.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

// SIGINT and SIGTERM are blocked and read from a signalfd that the event loop watches, so they
// interrupt no system call anywhere in the program: threads started later inherit the block.
struct StopSignal::Platform
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

StopSignal::StopSignal(QObject *parent) : QObject(parent), m_platform(std::make_unique<Platform>())
{
    // A shell that starts a job in the background may have set SIGINT to be ignored; the
    // program is stopped by it all the same.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    m_platform->fd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_platform->fd < 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return;
    }
    m_platform->notifier = std::make_unique<QSocketNotifier>(m_platform->fd, QSocketNotifier::Read);
    const int fd = m_platform->fd;
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this, fd] {
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == sizeof info) {
        }
        emit stopRequested();
    });
    m_listening = true;
}

StopSignal::~StopSignal()
{
    // The signals stay blocked: one that comes while the program ends waits, unread, instead
    // of cutting the end short.
    m_platform->notifier.reset();
    if (m_platform->fd >= 0)
        ::close(m_platform->fd);
}
