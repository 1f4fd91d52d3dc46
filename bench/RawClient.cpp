/*
 * Speaks the bus protocol over one blocking Unix stream socket. connectTo() reads the hello and
 * keeps its report lengths, from which exchange() knows how many reply bytes to wait for. Both
 * read through receive(), which fills a buffer up to a given size.
 */
#include "bench/RawClient.h"

#include "simbus/SimBusProtocol.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

RawClient::~RawClient()
{
    close();
}

bool RawClient::connectTo(const QString &socketPath)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // The zeroed address and the byte held back keep the path null-terminated.
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    QByteArray data;
    qsizetype needed = SimBus::HelloHeaderSize;
    SimBus::Hello hello;
    // Bytes already read stay in `data`; each pass only tops it up to `needed`, which
    // decodeHello() may change.
    for (;;) {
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
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawClient::receive(QByteArray &buffer, qsizetype size)
{
    // A stream may deliver a report in pieces, so only the missing part is asked for: with 67
    // bytes wanted and 60 in, at most 7.
    while (buffer.size() < size) {
        char chunk[65536];
        const ssize_t count =
            ::recv(m_fd, chunk, std::min<size_t>(sizeof chunk, size - buffer.size()), 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, count);
    }
    return true;
}

bool RawClient::exchange(const QByteArray &report, bool wantReply)
{
    const QByteArray frame = SimBus::encodeFrame(report);
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    if (::send(m_fd, frame.constData(), frame.size(), MSG_NOSIGNAL) != frame.size())
        return false;
    if (!wantReply)
        return true;
    m_reply.clear();
    return receive(m_reply, 2 + m_inputLength);
}
