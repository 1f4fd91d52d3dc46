/*
 * Adds up the bits a HID report descriptor declares for each report ID and turns the largest input
 * and output sums into report lengths. parseReportDescriptor() walks the items once: Global items
 * change a running state, and an Input or Output item books size times count under the report ID
 * then in force. A Main item therefore sees only the Global values set before it. The lengths are
 * worked out after the walk, also when a truncated item ended it early.
 */
#include "hid/ReportDescriptor.h"

#include <QList>

#include <algorithm>
#include <limits>
#include <map>

namespace {

// Item types and tags of short items (prefix byte: tag in bits 7-4, type in 3-2, size in 1-0).
enum ItemType { Main = 0, Global = 1, Local = 2, Reserved = 3 };
enum MainTag { Input = 0x8, Output = 0x9 };
enum GlobalTag { ReportSize = 0x7, ReportId = 0x8, ReportCount = 0x9, Push = 0xA, Pop = 0xB };

constexpr uchar kLongItemPrefix = 0xFE;

struct GlobalState
{
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
};

using BitsPerReport = std::map<quint32, quint64>;

void addBits(BitsPerReport &totals, quint32 reportId, quint64 bits)
{
    quint64 &total = totals[reportId];
    // Garbage can claim absurd sizes; saturate rather than wrap around to something small.
    total = bits > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max()
                                                               : total + bits;
}

quint16 largestReportLength(const BitsPerReport &totals)
{
    quint64 bits = 0;
    for (const auto &[id, total] : totals)
        bits = std::max(bits, total);
    if (bits == 0)
        return 0;
    // Rounds up to whole bytes: 20 bits give 2 + 1 + 1 = 4, and 24 bits give 3 + 0 + 1 = 4.
    const quint64 bytes = bits / 8 + (bits % 8 != 0) + 1; // + 1: the report ID byte
    return quint16(std::min<quint64>(bytes, std::numeric_limits<quint16>::max()));
}

} // namespace

ReportDescriptorSummary parseReportDescriptor(const QByteArray &descriptor)
{
    const auto *bytes = reinterpret_cast<const uchar *>(descriptor.constData());
    const qsizetype end = descriptor.size();

    GlobalState state;
    QList<GlobalState> stack;
    BitsPerReport inputBits;
    BitsPerReport outputBits;
    ReportDescriptorSummary summary;

    qsizetype pos = 0;
    while (pos < end) {
        const uchar prefix = bytes[pos];
        if (prefix == kLongItemPrefix) {
            // Long items carry no report layout: skip prefix, size, tag and data.
            if (end - pos < 3 || end - pos - 3 < bytes[pos + 1])
                break;
            pos += 3 + bytes[pos + 1];
            continue;
        }

        static constexpr int kDataSize[4] = {0, 1, 2, 4};
        const int size = kDataSize[prefix & 0x3];
        if (end - pos - 1 < size)
            break;
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint32(bytes[pos + 1 + i]) << (8 * i);
        pos += 1 + size;

        // For the bytes 0x75 0x08, size code 1 reads one data byte, type 1 is Global and tag 7 is
        // ReportSize, so the report size becomes 8.
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (type == Main) {
            // Widened before multiplying, so the product of two 32-bit values cannot wrap.
            // Constant padding counts too, as the item's own data is not looked at.
            const quint64 bits = quint64(state.reportSize) * state.reportCount;
            if (tag == Input)
                addBits(inputBits, state.reportId, bits);
            else if (tag == Output)
                addBits(outputBits, state.reportId, bits);
        } else if (type == Global) {
            switch (tag) {
            case ReportSize:
                state.reportSize = value;
                break;
            case ReportCount:
                state.reportCount = value;
                break;
            case ReportId:
                state.reportId = value;
                // Kept outside GlobalState, so a later Pop cannot take it back.
                summary.usesReportIds = true;
                break;
            case Push:
                stack.append(state);
                break;
            case Pop:
                // A Pop without a Push leaves the state as it is.
                if (!stack.isEmpty())
                    state = stack.takeLast();
                break;
            default:
                break;
            }
        }
    }

    summary.caps.inputLength = largestReportLength(inputBits);
    summary.caps.outputLength = largestReportLength(outputBits);
    return summary;
}
