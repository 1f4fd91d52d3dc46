/*
 * Picks where devices come from: a non-empty KVL_HID_BUS selects the simulated bus in that
 * directory, otherwise hidapi.
 */
#include "device/HidBackendChoice.h"

#include "device/HidapiBackend.h"
#include "device/SimBusBackend.h"

#include <QDir>

std::unique_ptr<HidBackend> createHidBackend()
{
    const QString busDirectory = qEnvironmentVariable("KVL_HID_BUS");
    if (!busDirectory.isEmpty())
        return std::make_unique<SimBusBackend>(QDir(busDirectory).absolutePath());
    return std::make_unique<HidapiBackend>();
}
