#include "sim/UhidDevice.h"

// /dev/uhid is Linux's: on Windows a simulated tester plugs into a bus directory only.
UhidDevice::UhidDevice(QObject *parent) : QObject(parent) {}

UhidDevice::~UhidDevice() = default;

bool UhidDevice::plugIn(const Identity &, Responder, QString *errorMessage)
{
    *errorMessage = QStringLiteral("--uhid plugs into the Linux kernel; on Windows plug into a "
                                   "simulator bus directory instead");
    return false;
}

void UhidDevice::unplug() {}

void UhidDevice::sendReplies(const QList<QByteArray> &) {}

void UhidDevice::receiveEvents() {}

bool UhidDevice::sendInput(const QByteArray &)
{
    return false;
}

bool UhidDevice::sendEvent(const void *, size_t)
{
    return false;
}
