#include "simbus/SimBusProtocol.h"

#include <utility>

#include <QtEndian>

namespace SimBus {

namespace {

void appendUInt16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

quint16 readUInt16(QByteArrayView data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.data() + offset);
}

} // namespace

QByteArray encodeHello(const Hello &hello)
{
    QByteArray name = hello.productName.toUtf8();
    name.truncate(MaxFrameLength);
    QByteArray out(HelloMagic, HelloMagicSize);
    appendUInt16(out, hello.vendorId);
    appendUInt16(out, hello.productId);
    appendUInt16(out, hello.inputLength);
    appendUInt16(out, hello.outputLength);
    appendUInt16(out, quint16(name.size()));
    out.append(name);
    return out;
}

HelloStatus decodeHello(QByteArrayView data, Hello *hello, qsizetype *size)
{
    // A wrong magic is reported as soon as its first bytes show it, so callers stop waiting.
    const qsizetype magicBytes = std::min(data.size(), HelloMagicSize);
    if (data.first(magicBytes) != QByteArrayView(HelloMagic, magicBytes))
        return HelloStatus::Malformed;
    if (data.size() < HelloHeaderSize) {
        *size = HelloHeaderSize;
        return HelloStatus::Incomplete;
    }
    const qsizetype total = HelloHeaderSize + readUInt16(data, HelloMagicSize + 8);
    *size = total;
    if (data.size() < total)
        return HelloStatus::Incomplete;

    Hello decoded;
    decoded.vendorId = readUInt16(data, HelloMagicSize);
    decoded.productId = readUInt16(data, HelloMagicSize + 2);
    decoded.inputLength = readUInt16(data, HelloMagicSize + 4);
    decoded.outputLength = readUInt16(data, HelloMagicSize + 6);
    // Every report has at least its ID byte.
    if (decoded.inputLength == 0 || decoded.outputLength == 0)
        return HelloStatus::Malformed;
    decoded.productName = QString::fromUtf8(data.sliced(HelloHeaderSize, total - HelloHeaderSize));
    *hello = decoded;
    return HelloStatus::Ok;
}

QByteArray encodeFrame(QByteArrayView payload)
{
    if (payload.size() > MaxFrameLength)
        return {};
    QByteArray out;
    out.reserve(2 + payload.size());
    appendUInt16(out, quint16(payload.size()));
    out.append(payload);
    return out;
}

void FrameDecoder::append(QByteArrayView data)
{
    // Drop what has been read before growing, so a long session keeps a small buffer.
    if (m_position > 0 && m_position >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    m_buffer.append(data);
}

std::optional<qsizetype> FrameDecoder::nextFrameLength() const
{
    if (m_buffer.size() - m_position < 2)
        return std::nullopt;
    return readUInt16(m_buffer, m_position);
}

std::optional<QByteArray> FrameDecoder::takeFrame()
{
    const qsizetype available = m_buffer.size() - m_position;
    if (available < 2)
        return std::nullopt;
    const qsizetype length = readUInt16(m_buffer, m_position);
    if (available < 2 + length)
        return std::nullopt;
    if (m_position == 0 && available == 2 + length) {
        // The common case, one whole frame and nothing else: hand the buffer
        // over. Dropping the length bytes only moves the array's start.
        QByteArray frame = std::exchange(m_buffer, QByteArray());
        frame.remove(0, 2);
        return frame;
    }
    QByteArray frame = m_buffer.mid(m_position + 2, length);
    m_position += 2 + length;
    if (m_position == m_buffer.size()) {
        m_buffer.clear();
        m_position = 0;
    }
    return frame;
}

} // namespace SimBus
