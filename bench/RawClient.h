#pragma once

#include <QByteArray>
#include <QString>

// The baseline: plain blocking socket calls that make the same round trips as
// the utility, with nothing but the framing around them.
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
    bool receive(QByteArray &buffer, qsizetype size);

    int m_fd = -1;
    int m_inputLength = 0;
    int m_outputLength = 0;
    QByteArray m_reply;
};
