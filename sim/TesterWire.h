#pragma once

#include <QByteArray>
#include <QtGlobal>

// The reports as the tester itself knows them, written down here apart from the
// utility's own statement in tester/: a wrong code on either side then shows as
// a tester that does not understand the utility.
namespace TesterWire {

// Byte 0 of an output report: 1 for a request, else the code of the file it carries.
inline constexpr quint8 RequestReport = 1;

// Byte 1 of a request; byte 2 is its argument (a slot, from 0).
enum Request : quint8 {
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

// Byte 0 of an output report that carries a file.
enum Write : quint8 {
    WriteProduct = 2,
    WriteLanguage = 5,
    WriteNormalization = 6,
    WriteKey = 7,
};

// A request as the tester takes it: 1, the code, the argument's low byte, zeros to `length`.
inline QByteArray request(int length, quint8 code, int argument)
{
    QByteArray report(length, '\0');
    report[0] = char(RequestReport);
    if (length > 1)
        report[1] = char(code);
    if (length > 2)
        report[2] = char(argument & 0xFF);
    return report;
}

} // namespace TesterWire
