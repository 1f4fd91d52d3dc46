/*
 * Builds the reports sent to the tester and takes its replies apart, working on byte arrays alone
 * with no device access. Text offsets for sending come from the KindWires row of the kind, while
 * replyText() finds its own from the reply's first byte.
 */
#include "tester/ReportProtocol.h"

namespace ReportProtocol {

// A length below MinimumReportLength gives zeros without a request code, and a negative one an
// empty array.
QByteArray requestReport(int outputLength, quint8 requestCode, int argument)
{
    QByteArray report(qMax(outputLength, 0), '\0');
    if (report.size() >= MinimumReportLength) {
        report[0] = char(RequestReport);
        report[1] = char(requestCode);
        report[2] = char(argument & 0xFF);
    }
    return report;
}

int writeCapacity(int outputLength, FileKind kind)
{
    return qMax(0, outputLength - kindWire(kind).writeStart);
}

// For a 65-byte report a product file gets 65 - 4 - 1 = 60 bytes and any other kind 65 - 2 - 1 =
// 62.
int readCapacity(int inputLength, FileKind kind)
{
    return qMax(0, inputLength - 2 * kindWire(kind).replyStart - 1);
}

std::optional<QByteArray> writeReport(int outputLength, FileKind kind, const QByteArray &text)
{
    const KindWire &wire = kindWire(kind);
    if (wire.write == 0 || outputLength < MinimumReportLength ||
        text.size() > writeCapacity(outputLength, kind))
        return std::nullopt;
    QByteArray report(outputLength, '\0');
    report[0] = char(wire.write);
    report.replace(wire.writeStart, text.size(), text);
    return report;
}

QString replyText(const QByteArray &reply)
{
    if (reply.isEmpty())
        return QString();
    const quint8 first = quint8(reply.at(0));
    const qsizetype start = (first == 2 || first == 16) ? 2 : 1;
    // The last `start` bytes of the report are never looked at.
    const qsizetype end = reply.size() - start;
    QString text;
    for (qsizetype i = start; i < end; ++i) {
        // Read as signed, bytes 128 to 255 are negative and fail the test for 32 and above.
        const auto b = static_cast<signed char>(reply.at(i));
        if (b == 0)
            break;
        if (b == 13 || b == 10 || b >= 32)
            text.append(QLatin1Char(char(b)));
        // control characters and bytes 128 to 255 are dropped
    }
    // "K" CR LF becomes "K"; a text of fewer than two characters becomes empty.
    text.chop(2);
    return text;
}

qint16 slotCount(const QByteArray &reply, SlotCountByte reading)
{
    if (reply.size() <= 2)
        return 0;
    // Byte 200 is 200 slots unsigned and -56 signed.
    return reading == SlotCountByte::Signed ? qint16(static_cast<signed char>(reply.at(2)))
                                            : qint16(static_cast<unsigned char>(reply.at(2)));
}

QByteArray asReadBack(const QByteArray &text)
{
    QByteArray kept;
    kept.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n' || (b >= 32 && b < 128))
            kept += c;
    }
    return kept;
}

} // namespace ReportProtocol
