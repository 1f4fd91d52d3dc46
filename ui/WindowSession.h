#pragma once

#include "tester/TesterEvents.h"
#include "tester/TesterLink.h"
#include "tester/TesterSession.h"
#include "tester/TesterWatcher.h"
#include "ui/BusyCursor.h"
#include "ui/UserPrompts.h"

#include <QObject>

#include <functional>
#include <memory>

class HidBackend;
class QLabel;

// What the window's panels share: the session with the tester and its events,
// the prompts, Engineering Mode, the banner over the viewer, and the one way a
// failed exchange ends the program. It knows when the window is busy with an
// exchange, so that nothing else starts one meanwhile.
class WindowSession : public QObject
{
    Q_OBJECT
public:
    // `banner` is the text shown over the viewer while an exchange runs.
    WindowSession(HidBackend *backend, UserPrompts *prompts, QLabel *banner);
    ~WindowSession() override;

    TesterSession &session() { return *m_session; }
    TesterWatcher &watcher() { return *m_watcher; }
    TesterEvents &events() { return *m_events; }
    UserPrompts &prompts() { return *m_prompts; }

    bool engineeringMode() const { return m_engineeringMode; }
    void setEngineeringMode(bool on) { m_engineeringMode = on; }

    // One user operation that exchanges with the tester: the wait cursor, and
    // the window busy until it ends. Nested ones count as one.
    class Exchange
    {
    public:
        explicit Exchange(WindowSession &window);
        ~Exchange();
        Exchange(const Exchange &) = delete;
        Exchange &operator=(const Exchange &) = delete;

    private:
        BusyCursor m_cursor;
        WindowSession &m_window;
    };
    bool isBusy() const { return m_busy > 0; }

    // A failed exchange: one warning, then the program ends. False when the
    // caller has no reply to show.
    bool exchangeOk(TesterLink::Error error);
    bool terminateRequested() const { return m_terminateRequested; }
    // True when the tester held at `generation` is held still.
    bool stillHeld(quint64 generation) const;

    // The banner is painted at once: the window cannot paint while an exchange blocks.
    void showBanner(const QString &text);
    void hideBanner();

    void showWarning(const QString &text);
    bool confirm(const QString &text);
    // Runs an event handler; an exception is shown in the error box and the
    // program goes on, so none ever unwinds through Qt.
    void guarded(const std::function<void()> &handler);

signals:
    void busyChanged(bool busy);
    // An exchange failed: the program must end once control is back in the
    // event loop (also when that loop has not started yet).
    void applicationTerminateRequested();

private:
    void exchangeFailed();

    // The session before the watcher, the watcher before its events: destroyed the other way.
    std::unique_ptr<TesterSession> m_session;
    std::unique_ptr<TesterWatcher> m_watcher;
    std::unique_ptr<TesterEvents> m_events;
    UserPrompts *m_prompts = nullptr;
    QLabel *m_banner = nullptr;
    bool m_engineeringMode = false;
    bool m_terminateRequested = false;
    int m_busy = 0;
};
