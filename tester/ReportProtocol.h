#pragma once

#include "files/FileKinds.h"

#include <QByteArray>
#include <QString>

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

// The request that reads a stored file of `kind`.
RequestCode readRequest(FileKind kind);
// The write code that sends a file of `kind`; 0 for the kinds the tester never takes.
quint8 writeCode(FileKind kind);

// A request and its reply need bytes 0 to 2.
inline constexpr int MinimumReportLength = 3;

// 1, the request code, the low 8 bits of the argument (so slot -1 goes out as 255), zeros.
QByteArray requestReport(int outputLength, quint8 requestCode, int argument);

// Bytes of file text one write report can carry: a product file starts at
// byte 2 (byte 1 stays 0), every other kind at byte 1.
int writeCapacity(int outputLength, quint8 writeCode);

// Bytes of file text one reply can bring back whole: the text starts at byte
// 2 for a product file and at byte 1 otherwise, as many bytes stay unread at
// the end, and one NUL must end it.
int readCapacity(int inputLength, FileKind kind);

// The write code, the text, zeros. Empty when the text does not fit: a file is
// never split and a report never written past its length.
std::optional<QByteArray> writeReport(int outputLength, quint8 writeCode, const QByteArray &text);

// The text of a reply: it starts at byte 2 when byte 0 is 2 or 16, else at
// byte 1, and stops at a NUL or s bytes before the end. Only CR, LF and 32 to
// 127 are kept. The last two characters (the tester's closing line break) are dropped.
QString replyText(const QByteArray &reply);

// A text as a read gives it back once the tester holds it: its replies carry
// only CR, LF and the characters 32 to 127.
QByteArray asReadBack(const QByteArray &text);

// Request 21 answers with the slot count in byte 2, a signed byte.
qint16 slotCount(const QByteArray &reply);

} // namespace ReportProtocol
