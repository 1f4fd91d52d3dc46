#pragma once

#include "hid/HidBackend.h"
#include "tester/Failure.h"

#include <QString>

#include <memory>

// The backend the environment asks for: the simulator bus when $KVL_HID_BUS
// names a bus folder, else real USB through hidapi. The window and kvlctl
// choose alike; each tells the user of a problem in its own way.
struct HidBackendChoice
{
    QString busFolder; // absolute; empty for USB
    // A Folder failure when the bus folder named cannot serve.
    Failure failure;

    // Creates nothing on disk: a bus folder that is missing is watched for.
    std::unique_ptr<HidBackend> create() const;
};

HidBackendChoice chooseHidBackend();
