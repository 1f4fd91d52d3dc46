#pragma once

#include "hid/HidBackend.h"

#include <QByteArray>
#include <QString>

// Linux's hidraw nodes as sysfs describes them (HidapiPlatform_linux.cpp).
namespace Hidraw {

// The report descriptor of the hidraw node `path` (e.g. /dev/hidraw3) as the kernel exports it
// under `sysfsRoot`; empty when `path` is no hidraw node or the descriptor cannot be read.
QByteArray readReportDescriptor(const QString &path,
                                const QString &sysfsRoot = QStringLiteral("/sys"));
// The sysfs directory of the HID device behind the hidraw node `path`, e.g.
// /sys/devices/.../0003:0894:8000.0004. The number after the dot is new for every device the
// kernel adds, so this tells a replugged tester from the one that had its node before. Empty
// when `path` is no hidraw node.
QString deviceInstance(const QString &path, const QString &sysfsRoot = QStringLiteral("/sys"));
// Why hid_open_path() failed for `path`, given the errno it left behind.
HidOpenError classifyOpenFailure(const QString &path, int openErrno);

} // namespace Hidraw
