#pragma once

#include "hid/HidBackend.h"

#include <memory>

// The simulator bus when $KVL_HID_BUS names a bus folder, else real USB
// through hidapi. The window and kvlctl choose alike.
std::unique_ptr<HidBackend> createHidBackend();
