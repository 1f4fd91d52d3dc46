/*
 * Makes blocking round trips over one socket by trying each call first and waiting only when it
 * would block. connectTo() has to succeed before exchange(), because the hello it reads supplies
 * the input length that sizes each reply.
 */
#include "bench/RawClient.h"

#include "simbus/SimBusProtocol.h"

#include <vector>

RawClient::~RawClient()
{
    close();
}

bool RawClient::connectTo(const QString &socketPath)
{
    close();
    std::error_code error;
    bool pending = false;
    m_handle = BusSocket::startConnect(socketPath, &error, &pending);
    if (m_handle == BusSocket::NoHandle)
        return false;
    // A pending connect is over once the socket turns writable, but it may have ended in failure,
    // so the error is asked for separately.
    if (pending && (!waitFor(true) || BusSocket::connectError(m_handle)))
        return false;
    QByteArray data;
    qsizetype needed = SimBus::HelloHeaderSize;
    SimBus::Hello hello;
    for (;;) {
        // `needed` is a total, not an increment. The loop relies on decodeHello() raising it while
        // the hello is incomplete; otherwise receive() would return at once with nothing new.
        if (!receive(data, needed))
            return false;
        const SimBus::HelloStatus status = SimBus::decodeHello(data, &hello, &needed);
        if (status == SimBus::HelloStatus::Malformed)
            return false;
        if (status == SimBus::HelloStatus::Ok)
            break;
    }
    m_inputLength = hello.inputLength;
    m_outputLength = hello.outputLength;
    return true;
}

void RawClient::close()
{
    if (m_handle != BusSocket::NoHandle)
        BusSocket::close(m_handle);
    // Keeps the destructor from closing the handle again after an explicit close().
    m_handle = BusSocket::NoHandle;
}

bool RawClient::waitFor(bool forWrite)
{
    std::vector<BusSocket::Wait> waits{{m_handle, forWrite, false}};
    return BusSocket::wait(waits, kTimeoutMs) > 0;
}

bool RawClient::receive(QByteArray &buffer, qsizetype size)
{
    while (buffer.size() < size) {
        char chunk[65536];
        std::error_code error;
        // Asks for no more than is missing, so bytes beyond `size` stay in the socket for the next
        // call.
        const qint64 count = BusSocket::receive(
            m_handle, chunk, std::min<qint64>(sizeof chunk, size - buffer.size()), &error);
        if (count > 0)
            buffer.append(chunk, count);
        else if (count == 0 || error != std::errc::operation_would_block || !waitFor(false))
            return false;
    }
    return true;
}

bool RawClient::exchange(const QByteArray &report, bool wantReply)
{
    const QByteArray frame = SimBus::encodeFrame(report);
    for (qint64 sent = 0; sent < frame.size();) {
        std::error_code error;
        // A send may take only part of the frame; the next one resumes at `sent`.
        const qint64 count =
            BusSocket::send(m_handle, frame.constData() + sent, frame.size() - sent, &error);
        if (count > 0)
            sent += count;
        else if (error != std::errc::operation_would_block || !waitFor(true))
            return false;
    }
    if (!wantReply)
        return true;
    m_reply.clear();
    return receive(m_reply, 2 + m_inputLength);
}
