#include "sim/TesterDescriptor.h"

namespace {

// Short items: prefix byte (tag, type, size code), then 1, 2 or 4 little-endian data bytes. Some
// items read their data as signed, so a value keeps a clear top bit.
void item(QByteArray &out, uchar prefix, qint32 value)
{
    const int size = (value >= -0x80 && value <= 0x7F)       ? 1
                     : (value >= -0x8000 && value <= 0x7FFF) ? 2
                                                             : 4;
    out.append(char(prefix | (size == 4 ? 0x3 : size)));
    for (int i = 0; i < size; ++i)
        out.append(char((quint32(value) >> (8 * i)) & 0xFF));
}

enum Prefix : uchar {
    UsagePage = 0x04,
    LogicalMinimum = 0x14,
    LogicalMaximum = 0x24,
    ReportSize = 0x74,
    ReportId = 0x84,
    ReportCount = 0x94,
    Usage = 0x08,
    UsageMinimum = 0x18,
    UsageMaximum = 0x28,
    Input = 0x80,
    Output = 0x90,
    Collection = 0xA0,
};

constexpr char EndCollection = char(0xC0);
constexpr qint32 DataVariableAbsolute = 0x02;
constexpr qint32 DataVariableRelative = 0x06;
constexpr qint32 Constant = 0x01;

// One report of `dataBytes` opaque bytes, under the report ID when `id` is non-zero.
void byteReport(QByteArray &out, uchar mainItem, quint8 id, quint16 dataBytes)
{
    if (id != 0)
        item(out, ReportId, id);
    item(out, Usage, 0x01);
    item(out, ReportCount, dataBytes);
    item(out, mainItem, DataVariableAbsolute);
}

} // namespace

QByteArray TesterDescriptor::tester(quint16 inputLength, quint16 outputLength, bool numbered)
{
    QByteArray out;
    out.append("\x06\x00\xFF", 3); // usage page 0xFF00, vendor-defined (unsigned, two bytes)
    item(out, Usage, 0x01);
    item(out, Collection, 0x01); // application
    item(out, LogicalMinimum, 0);
    item(out, LogicalMaximum, 0xFF);
    item(out, ReportSize, 8);
    const quint16 inputData = inputLength > 0 ? inputLength - 1 : 0;
    const quint16 outputData = outputLength > 0 ? outputLength - 1 : 0;
    if (numbered) {
        for (const quint8 id : InputReportIds)
            byteReport(out, Input, id, inputData);
        for (const quint8 id : OutputReportIds)
            byteReport(out, Output, id, outputData);
    } else {
        byteReport(out, Input, 0, inputData);
        byteReport(out, Output, 0, outputData);
    }
    out.append(EndCollection);
    return out;
}

QByteArray TesterDescriptor::mouse()
{
    QByteArray out;
    item(out, UsagePage, 0x01); // generic desktop
    item(out, Usage, 0x02);     // mouse
    item(out, Collection, 0x01);
    item(out, Usage, 0x01); // pointer
    item(out, Collection, 0x00);
    item(out, UsagePage, 0x09); // buttons 1 to 3
    item(out, UsageMinimum, 1);
    item(out, UsageMaximum, 3);
    item(out, LogicalMinimum, 0);
    item(out, LogicalMaximum, 1);
    item(out, ReportSize, 1);
    item(out, ReportCount, 3);
    item(out, Input, DataVariableAbsolute);
    item(out, ReportSize, 5); // padding to a whole byte
    item(out, ReportCount, 1);
    item(out, Input, Constant);
    item(out, UsagePage, 0x01);
    item(out, Usage, 0x30); // X
    item(out, Usage, 0x31); // Y
    item(out, Usage, 0x38); // wheel
    item(out, LogicalMinimum, -127);
    item(out, LogicalMaximum, 127);
    item(out, ReportSize, 8);
    item(out, ReportCount, 3);
    item(out, Input, DataVariableRelative);
    out.append(EndCollection);
    out.append(EndCollection);
    return out;
}
