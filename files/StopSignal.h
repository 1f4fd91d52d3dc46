#pragma once

#include <QObject>

#include <memory>

// The requests to stop a program from outside, as one Qt signal on the thread that made the
// StopSignal: SIGINT and SIGTERM on Linux; Ctrl+C, Ctrl+Break and closing the console on
// Windows. A request never interrupts what the program is doing, a tester's exchange
// included: it waits for the event loop. One StopSignal in a program at a time.
class StopSignal : public QObject
{
    Q_OBJECT
public:
    explicit StopSignal(QObject *parent = nullptr);
    ~StopSignal() override;

    // False when the system would not hand over its requests; the program then stops as the
    // system's default does.
    bool isListening() const { return m_listening; }

signals:
    void stopRequested();

private:
    // StopSignal_unix.cpp and StopSignal_win.cpp.
    struct Platform;
    std::unique_ptr<Platform> m_platform;
    bool m_listening = false;
};
