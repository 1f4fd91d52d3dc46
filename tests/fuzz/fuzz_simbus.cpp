// Whatever sits in the simulator-bus directory can send any bytes: the hello,
// then frames.
#include "tests/fuzz/FuzzCheck.h"

#include "simbus/SimBusProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));

    SimBus::Hello hello;
    qsizetype helloSize = -1;
    switch (SimBus::decodeHello(bytes, &hello, &helloSize)) {
    case SimBus::HelloStatus::Ok:
        FUZZ_CHECK(helloSize >= SimBus::HelloHeaderSize && helloSize <= bytes.size());
        FUZZ_CHECK(hello.inputLength > 0 && hello.outputLength > 0);
        break;
    case SimBus::HelloStatus::Incomplete:
        FUZZ_CHECK(helloSize > bytes.size());
        break;
    case SimBus::HelloStatus::Malformed:
        break;
    }

    // The frames as they might arrive: in pieces whose sizes the first byte
    // chooses. Every frame taken re-encodes to exactly the bytes it came from.
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView stream = bytes.sliced(1);
    SimBus::FrameDecoder decoder;
    QByteArray consumed;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        decoder.append(stream.sliced(at, qMin(piece, stream.size() - at)));
        while (const std::optional<QByteArray> frame = decoder.takeFrame())
            consumed += SimBus::encodeFrame(*frame);
    }
    FUZZ_CHECK(stream.startsWith(consumed));
    FUZZ_CHECK(decoder.hasPartialFrame() == (consumed.size() < stream.size()));
    if (const std::optional<qsizetype> next = decoder.nextFrameLength())
        FUZZ_CHECK(consumed.size() + 2 + *next > stream.size());
    return 0;
}
