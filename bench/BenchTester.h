#pragma once

#include "sim/TesterModel.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// A simulated tester on its own thread, plugged into a bus folder: the utility
// and the raw client both talk to it over the same kind of socket.
class BenchTester : public QThread
{
public:
    // `prepare` fills the tester's files before it is plugged in. Each reply goes out
    // `replyDelayMs` after its request, as a tester on USB answers at a later polling frame.
    BenchTester(const QString &busDirectory, const TesterModel::Settings &settings,
                std::function<void(TesterModel &)> prepare = {}, int replyDelayMs = 0);
    ~BenchTester() override;

    // The socket path once plugged in; empty if that failed.
    QString socketPath() const { return m_socketPath; }
    // Reports the tester has handled so far.
    int handled() const { return m_handled.load(); }
    // Reports that carried a file to it (report IDs 2, 5, 6 and 7).
    int writes() const { return m_writes.load(); }
    // Waits until it has handled `count` reports (at most 10 s).
    bool waitHandled(int count) const;

protected:
    void run() override;

private:
    QString m_busDirectory;
    TesterModel::Settings m_settings;
    std::function<void(TesterModel &)> m_prepare;
    int m_replyDelayMs = 0;
    QString m_socketPath;
    std::atomic<int> m_handled = 0;
    std::atomic<int> m_writes = 0;
    std::atomic<bool> m_ready = false;
};
