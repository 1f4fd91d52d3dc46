// PC files are whatever the user picks in File > Open.
#include "tests/fuzz/FuzzCheck.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "files/PcFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const PcFile::Check check = PcFile::check(bytes);
    FUZZ_CHECK(PcFile::warning(check).isEmpty() == (check == PcFile::Check::Ok));
    if (!PcFile::isTaken(check))
        return 0;

    // A file that is taken obeys every rule the checks stand for.
    FUZZ_CHECK(bytes.size() < PcFile::MaxSize);
    FUZZ_CHECK(bytes.endsWith("\r\n"));
    FUZZ_CHECK(!bytes.contains('\0'));
    const QString text = ansiToText(bytes.toByteArray());
    const qsizetype cr = text.indexOf(u'\r');
    const qsizetype lf = text.indexOf(u'\n');
    const QString firstLine = text.left(lf < 0 ? cr : cr < 0 ? lf : qMin(cr, lf));
    FUZZ_CHECK((check == PcFile::Check::Ok) == kindOf(firstLine, AllKindsOrder).has_value());
    return 0;
}
