#include "sim/UhidDevice.h"

// /dev/uhid is the Linux kernel's: on Windows there is no kernel device to plug into, and the
// simulator serves the simulator bus only.

UhidDevice::UhidDevice(QObject *parent) : QObject(parent) {}

UhidDevice::~UhidDevice() = default;

bool UhidDevice::plugIn(const Identity &, Responder, QString *errorMessage)
{
    if (errorMessage)
        *errorMessage = QStringLiteral(
            "--uhid is not available on Windows: it plugs into the Linux kernel through /dev/uhid. "
            "Give a simulator bus directory instead.");
    return false;
}

void UhidDevice::unplug() {}

void UhidDevice::sendReplies(const QList<QByteArray> &) {}
