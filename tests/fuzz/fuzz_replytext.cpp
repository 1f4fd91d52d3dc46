// Replies come from the tester (or anything that claims to be one); file text
// comes from the tester and from PC files.
#include "tests/fuzz/FuzzCheck.h"

#include "files/AnsiText.h"
#include "tester/ReportProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString text = ReportProtocol::replyText(bytes);
    FUZZ_CHECK(text.size() <= qMax<qsizetype>(bytes.size() - 1, 0));
    for (const QChar c : text)
        FUZZ_CHECK(c == u'\r' || c == u'\n' || (c.unicode() >= 32 && c.unicode() <= 127));

    // Read as a tester means it, the count is never negative.
    FUZZ_CHECK(ReportProtocol::slotCount(bytes, ReportProtocol::SlotCountByte::Unsigned) >= 0);
    ReportProtocol::slotCount(bytes, ReportProtocol::SlotCountByte::Signed);

    // Every byte value survives the way into the viewer and back.
    const QString viewed = ansiToText(bytes);
    FUZZ_CHECK(viewed.size() == bytes.size());
    FUZZ_CHECK(textToAnsi(viewed) == bytes);

    // Any text at all maps back to as many bytes, one for each character.
    const QString anyText(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    FUZZ_CHECK(textToAnsi(anyText).size() == anyText.size());
    return 0;
}
