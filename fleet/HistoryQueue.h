#pragma once

#include "fleet/History.h"
#include "fleet/HistoryBackup.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QThread;

// watch's history: each tester's backup is committed as it comes, one at a time, on the event
// loop's thread, and the pushes run on a thread of their own so that a slow or unreachable
// remote never holds up the next tester; a push moves no ref of this station's, so records go on
// while it is out. A failed push is tried again after growing pauses; the records stay, and the
// next push that goes through carries all.
class HistoryQueue
{
public:
    using Event =
        std::function<void(const QString &device, const QString &serial, const QString &step,
                           const QString &result, const QJsonObject &details)>;

    HistoryQueue(History history, Event event);
    ~HistoryQueue();
    HistoryQueue(const HistoryQueue &) = delete;
    HistoryQueue &operator=(const HistoryQueue &) = delete;

    const History &history() const { return m_history; }
    // Commits the backup now, or once the push that is out has come back.
    void add(HistoryBackup taken, const QString &device, const QString &serial);
    // At the end of watch: waits for the push that is out, commits what waits, and pushes once
    // more when anything is not pushed yet.
    void finish();
    // Some backup could not be committed.
    bool failed() const { return m_failed; }

private:
    struct Waiting
    {
        HistoryBackup taken;
        QString device;
        QString serial;
    };

    void commitWaiting();
    void startPush();
    void pushed(const History::Pushed &result);

    History m_history;
    Event m_event;
    QList<Waiting> m_waiting;
    QObject m_receiver; // on the event loop's thread: where the push's end is told
    QTimer m_retry;
    QThread *m_thread = nullptr; // the push that is out
    std::shared_ptr<History::Pushed> m_result;
    int m_pauseMs = 0; // the next pause after a failure
    bool m_unpushed = false;
    bool m_finishing = false;
    bool m_failed = false;
};
