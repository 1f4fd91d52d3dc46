#pragma once

#include <QByteArray>

// HID report descriptors the simulator gives the kernel when it plugs in through /dev/uhid.
namespace TesterDescriptor {

// The tester's own report IDs: replies come as input 1, 2 or 16, requests go out as output 1 and
// files as output 2, 5, 6 or 7. The kernel drops an input report whose ID is not declared here.
inline constexpr quint8 InputReportIds[] = {1, 2, 16};
inline constexpr quint8 OutputReportIds[] = {1, 2, 5, 6, 7};

// A vendor-defined collection whose reports are `inputLength` and `outputLength` bytes long,
// counting byte 0 (the report ID) as the utility does. With `numbered` false the device uses no
// report IDs: one input and one output report, sent and received without byte 0.
QByteArray tester(quint16 inputLength, quint16 outputLength, bool numbered);

// A plain three-button wheel mouse: 4-byte input reports, no output report.
QByteArray mouse();

} // namespace TesterDescriptor
