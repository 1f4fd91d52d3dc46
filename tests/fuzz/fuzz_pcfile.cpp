// PC files are whatever the user picks in File > Open, and what a folder for sync holds.
#include "tests/fuzz/FuzzCheck.h"

#include "files/AnsiText.h"
#include "files/FileKinds.h"
#include "files/FileText.h"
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

    // The one parse of a taken file: its kind is the check's, its lines hold no line break,
    // and what it writes back parses to the same file.
    const FileText file = FileText::fromBytes(bytes.toByteArray());
    FUZZ_CHECK(file.kind.has_value() == (check == PcFile::Check::Ok));
    FUZZ_CHECK(file.lines.value(0) == firstLine);
    for (const QString &line : file.lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
    FUZZ_CHECK(file.bytes.endsWith("\r\n") || file.lines.isEmpty());
    const FileText again = FileText::fromBytes(file.bytes);
    FUZZ_CHECK(again.lines == file.lines && again.bytes == file.bytes && again.kind == file.kind);
    // A file whose every line break is CR LF is sent as it is.
    const qsizetype pairs = bytes.toByteArray().count("\r\n");
    if (bytes.count('\r') == pairs && bytes.count('\n') == pairs)
        FUZZ_CHECK(file.bytes == bytes.toByteArray());
    return 0;
}
