#include "ui/WindowSession.h"

#include <QLabel>

#include <exception>

namespace {

const QString kFailureText =
    QStringLiteral("Could not allocate enough memory.  Close all other programs currently\n") +
    QStringLiteral("running on your PC and restart this application.") +
    QStringLiteral("\nThis application will close when the Ok button is pressed");

} // namespace

WindowSession::WindowSession(HidBackend *backend, UserPrompts *prompts, QLabel *banner)
    : m_session(std::make_unique<TesterSession>(backend)),
      m_watcher(std::make_unique<TesterWatcher>(*m_session)),
      m_events(std::make_unique<TesterEvents>(*m_session, *m_watcher)), m_prompts(prompts),
      m_banner(banner)
{
}

WindowSession::~WindowSession() = default;

WindowSession::Exchange::Exchange(WindowSession &window) : m_window(window)
{
    if (m_window.m_busy++ == 0)
        emit m_window.busyChanged(true);
}

WindowSession::Exchange::~Exchange()
{
    if (--m_window.m_busy == 0)
        emit m_window.busyChanged(false);
}

void WindowSession::exchangeFailed()
{
    // One box, then the program ends; later exchanges before the end send nothing.
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    m_session->stop();
    showWarning(kFailureText);
    emit applicationTerminateRequested();
}

bool WindowSession::exchangeOk(TesterLink::Error error)
{
    switch (error) {
    case TesterLink::Error::None:
    // A failed read reads as an empty reply. A tester that is gone is then let go by the
    // unplug notice; one that is still there stays held.
    case TesterLink::Error::ReadFailed:
        return true;
    case TesterLink::Error::Stopped:  // the failure has been reported already
    case TesterLink::Error::TooLarge: // refused before anything was written
        return false;
    case TesterLink::Error::NoTester:
    case TesterLink::Error::ReportTooShort:
    case TesterLink::Error::Timeout:
        exchangeFailed();
        return false;
    }
    return false;
}

bool WindowSession::stillHeld(quint64 generation) const
{
    // A box runs a nested loop: the tester may have gone, or another come, meanwhile.
    return m_session->isHeld() && m_session->generation() == generation;
}

void WindowSession::showBanner(const QString &text)
{
    m_banner->setText(text);
    m_banner->setVisible(true);
    m_banner->repaint();
}

void WindowSession::hideBanner()
{
    m_banner->setVisible(false);
}

void WindowSession::showWarning(const QString &text)
{
    m_prompts->messageBox(UserPrompts::Kind::Warning, text, UserPrompts::Buttons::Ok);
}

bool WindowSession::confirm(const QString &text)
{
    return m_prompts->messageBox(UserPrompts::Kind::Confirmation, text,
                                 UserPrompts::Buttons::OkCancel);
}

void WindowSession::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        m_prompts->showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        m_prompts->showError(QString());
    }
}
