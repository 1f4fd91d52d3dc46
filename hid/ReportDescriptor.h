#pragma once

#include "hid/HidBackend.h"

#include <QByteArray>

// What the utility needs to know from a HID report descriptor.
struct ReportDescriptorSummary
{
    // Largest input and output report over all report IDs, each counting byte 0 (the report ID)
    // even when the device uses no report IDs; 0 when the device has no such report.
    HidCaps caps;
    // True once a Report ID item is seen: the device then sends its reports with the ID in front.
    bool usesReportIds = false;
};

// Walks the descriptor's items. A truncated or garbled descriptor yields what was read before the
// damage (zeros if nothing); the parser never reads past the end of `descriptor`.
ReportDescriptorSummary parseReportDescriptor(const QByteArray &descriptor);

inline HidCaps reportLengthsFromDescriptor(const QByteArray &descriptor)
{
    return parseReportDescriptor(descriptor).caps;
}
