#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The simulator bus: each virtual HID device is a Unix-domain stream socket in a bus
// directory. On every connection the device first sends its hello; after that, both sides
// exchange frames (a little-endian 16-bit length, then that many bytes), each carrying one
// whole report.
namespace SimBus {

inline constexpr char HelloMagic[] = "KVLHID01";
inline constexpr qsizetype HelloMagicSize = 8;
// Magic, then vendor ID, product ID, input length, output length and product-name length.
inline constexpr qsizetype HelloHeaderSize = HelloMagicSize + 5 * 2;
inline constexpr qsizetype MaxFrameLength = 0xFFFF;

struct Hello
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 inputLength = 0; // report lengths count byte 0, the report ID
    quint16 outputLength = 0;
    QString productName;
};

QByteArray encodeHello(const Hello &hello);

enum class HelloStatus { Incomplete, Ok, Malformed };

// Decodes a hello from the start of `data`. On Ok `hello` is filled in and `size` is the number
// of bytes the hello took; on Incomplete `size` is how many bytes are needed to go on (the whole
// hello once its header is there). A wrong magic or a zero report length is Malformed.
HelloStatus decodeHello(QByteArrayView data, Hello *hello, qsizetype *size);

// One frame around `payload`; empty if the payload is longer than MaxFrameLength.
QByteArray encodeFrame(QByteArrayView payload);

// Cuts a byte stream into frames as the bytes arrive.
class FrameDecoder
{
public:
    void append(QByteArrayView data);
    // The next complete frame's payload, if one has arrived.
    std::optional<QByteArray> takeFrame();
    // The length the next frame announces, once its length bytes have arrived.
    std::optional<qsizetype> nextFrameLength() const;
    // True while part of a frame is waiting for the rest.
    bool hasPartialFrame() const { return m_buffer.size() > m_position; }

private:
    QByteArray m_buffer;
    qsizetype m_position = 0; // start of the first unread frame in m_buffer
};

} // namespace SimBus
