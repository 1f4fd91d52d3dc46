// A HID report descriptor comes from whatever device is plugged in.
#include "tests/fuzz/FuzzCheck.h"

#include "hid/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray descriptor(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReportDescriptorSummary whole = parseReportDescriptor(descriptor);

    // Items only ever add to a report, so a cut-off descriptor never claims more
    // than the whole one (the parser reads what comes before the damage).
    const ReportDescriptorSummary half = parseReportDescriptor(descriptor.first(size / 2));
    FUZZ_CHECK(half.caps.inputLength <= whole.caps.inputLength);
    FUZZ_CHECK(half.caps.outputLength <= whole.caps.outputLength);
    FUZZ_CHECK(!half.usesReportIds || whole.usesReportIds);
    // A length, when there is one, counts the report ID byte.
    FUZZ_CHECK(whole.caps.inputLength != 1 && whole.caps.outputLength != 1);
    return 0;
}
