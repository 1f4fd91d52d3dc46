// Product names arrive in the tester's replies.
#include "tests/fuzz/FuzzCheck.h"

#include "files/FileKinds.h"
#include "files/ProductNames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Latin-1 covers every byte a reply can carry; the decoder is also given
    // arbitrary UTF-16, surrogate halves included.
    const QString texts[] = {
        QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)),
        QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)),
    };
    for (const QString &line : texts) {
        const DecodedProductName decoded = decodeProductName(line);
        const bool hasDollar = line.contains(u'$');
        FUZZ_CHECK(decoded.hadEscape == hasDollar);
        // Each escape turns two characters (or a last "$") into one.
        FUZZ_CHECK(decoded.name.size() <= line.size());
        FUZZ_CHECK(hasDollar || decoded.name == line);
        FUZZ_CHECK(!decoded.name.contains(u'$'));
    }
    return 0;
}
