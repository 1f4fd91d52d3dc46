#pragma once

#include "files/FileKinds.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// The reports the tester speaks. Byte 0 of every report is its report ID:
// 1 for a request, the write code (2, 5, 6, 7) for a report that carries a file.
namespace ReportProtocol {

inline constexpr quint8 RequestReport = 1;

enum RequestCode : quint8 {
    ReadProduct = 2,
    ReadCalibration = 3,
    ReadDiagnostic = 4,
    ReadLanguage = 5,
    ReadNormalization = 6,
    ReadKey = 7,
    ProductName = 18,
    SelectProduct = 19,
    ProductSlotCount = 21,
    DeleteProduct = 33,
};

// Byte 0 of a report that carries a file to the tester.
enum WriteCode : quint8 {
    WriteProduct = 2,
    WriteLanguage = 5,
    WriteNormalization = 6,
    WriteKey = 7,
};

// How a file of each kind travels: one row per kind, beside FileKinds.
struct KindWire
{
    FileKind kind;
    RequestCode read; // reads the stored file; its argument is the slot for a file in slots
    quint8 write;     // byte 0 of the report that sends it; 0: the tester never takes it
    int writeStart;   // the report byte the file text starts at when sent
    int replyStart;   // the reply byte its text starts at (the tester's byte 0 is 2 or 16)
};

inline constexpr std::array<KindWire, 6> KindWires{{
    {FileKind::Product, ReadProduct, WriteProduct, 2, 2},
    {FileKind::Calibration, ReadCalibration, 0, 1, 1},
    {FileKind::Diagnostic, ReadDiagnostic, 0, 1, 1},
    {FileKind::Language, ReadLanguage, WriteLanguage, 1, 1},
    {FileKind::Normalization, ReadNormalization, WriteNormalization, 1, 1},
    {FileKind::Key, ReadKey, WriteKey, 1, 1},
}};

constexpr bool wiresFollowTheKinds()
{
    if (KindWires.size() != FileKinds.size())
        return false;
    for (size_t i = 0; i < KindWires.size(); ++i) {
        if (static_cast<size_t>(KindWires[i].kind) != i)
            return false;
        // What the tester takes and what the program sends must agree.
        if ((KindWires[i].write != 0) != (FileKinds[i].send != SendRule::Never))
            return false;
    }
    return true;
}
static_assert(wiresFollowTheKinds(), "KindWires must have one row per kind, in enum order");

constexpr const KindWire &kindWire(FileKind kind)
{
    return KindWires[static_cast<size_t>(kind)];
}

// The request that reads a stored file of `kind`.
constexpr RequestCode readRequest(FileKind kind)
{
    return kindWire(kind).read;
}
// The argument of that request: the slot (from 0) for a file in slots, else 0.
constexpr int readArgument(FileKind kind, int slotIndex)
{
    return fileKindInfo(kind).inSlots ? slotIndex : 0;
}
// The write code that sends a file of `kind`; 0 for the kinds the tester never takes.
constexpr quint8 writeCode(FileKind kind)
{
    return kindWire(kind).write;
}

// A request and its reply need bytes 0 to 2.
inline constexpr int MinimumReportLength = 3;

// 1, the request code, the low 8 bits of the argument (so slot -1 goes out as 255), zeros.
QByteArray requestReport(int outputLength, quint8 requestCode, int argument);

// Bytes of file text one write report can carry: a product file starts at
// byte 2 (byte 1 stays 0), every other kind at byte 1.
int writeCapacity(int outputLength, FileKind kind);

// Bytes of file text one reply can bring back whole: the text starts at byte
// 2 for a product file and at byte 1 otherwise, as many bytes stay unread at
// the end, and one NUL must end it.
int readCapacity(int inputLength, FileKind kind);

// The write code, the text, zeros. Empty when the text does not fit, and for a
// kind the tester never takes: a file is never split and a report never written
// past its length.
std::optional<QByteArray> writeReport(int outputLength, FileKind kind, const QByteArray &text);

// The text of a reply: it starts at byte 2 when byte 0 is 2 or 16, else at
// byte 1, and stops at a NUL or s bytes before the end. Only CR, LF and 32 to
// 127 are kept. The last two characters (the tester's closing line break) are dropped.
QString replyText(const QByteArray &reply);

// A text as a read gives it back once the tester holds it: its replies carry
// only CR, LF and the characters 32 to 127.
QByteArray asReadBack(const QByteArray &text);

// How byte 2 of the answer to request 21 is read.
enum class SlotCountByte {
    Unsigned, // 0 to 255 slots: what a tester means by it
    Signed,   // bytes 128 to 255 as -128 to -1, which lists no slot: the window's panel
};

// Request 21 answers with the slot count in byte 2.
qint16 slotCount(const QByteArray &reply, SlotCountByte reading);

} // namespace ReportProtocol
