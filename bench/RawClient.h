#pragma once

#include "simbus/BusSocket.h"

#include <QByteArray>
#include <QString>

// The baseline: the bare socket calls of BusSocket (a Unix-domain socket on Linux,
// loopback TCP on Windows) that make the same round trips as the utility, with
// nothing but the framing around them. A call that would block waits for the socket,
// at most kTimeoutMs.
class RawClient
{
public:
    ~RawClient();

    // Connects and reads the hello; false on failure.
    bool connectTo(const QString &socketPath);
    void close();
    // One output report out and, when `wantReply`, one input report back.
    bool exchange(const QByteArray &report, bool wantReply);
    int inputLength() const { return m_inputLength; }
    int outputLength() const { return m_outputLength; }

private:
    static constexpr int kTimeoutMs = 5000;

    bool receive(QByteArray &buffer, qsizetype size);
    bool waitFor(bool forWrite);

    BusSocket::Handle m_handle = BusSocket::NoHandle;
    int m_inputLength = 0;
    int m_outputLength = 0;
    QByteArray m_reply;
};
