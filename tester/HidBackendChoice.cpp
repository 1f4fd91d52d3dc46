/*
 * Picks the HID backend from the environment; a relative bus folder is made absolute at once, so
 * later directory changes do not move it.
 */
#include "tester/HidBackendChoice.h"

#include "hid/HidapiBackend.h"
#include "simbus/SimBusBackend.h"

#include <QDir>

std::unique_ptr<HidBackend> createHidBackend()
{
    const QString busDirectory = qEnvironmentVariable("KVL_HID_BUS");
    if (!busDirectory.isEmpty())
        return std::make_unique<SimBusBackend>(QDir(busDirectory).absolutePath());
    return std::make_unique<HidapiBackend>();
}
