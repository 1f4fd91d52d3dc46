/*
 * Converts file text between bytes and QString one character at a time, so the length never
 * changes. Both directions share one table, which keeps them inverse to each other.
 */
#include "files/AnsiText.h"

#include <array>

namespace {

// 0x80 to 0x9F; the rest of the bytes map to the code point of the same value.
constexpr std::array<char16_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t byteToChar(unsigned char b)
{
    return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : char16_t(b);
}

} // namespace

QString ansiToText(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(byteToChar(static_cast<unsigned char>(bytes.at(i))));
    return text;
}

QByteArray textToAnsi(const QString &text)
{
    // Left uninitialized because the loop writes each position once.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char out = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out = char(c);
        } else {
            // The index found gives the byte back: U+201C sits at index 19, so it becomes 0x80 +
            // 19 = 0x93. U+0080 has no entry, since that slot holds U+20AC, and stays '?'.
            for (size_t k = 0; k < kHighControls.size(); ++k) {
                if (kHighControls[k] == c) {
                    out = char(0x80 + k);
                    break;
                }
            }
        }
        bytes[i] = out;
    }
    return bytes;
}
