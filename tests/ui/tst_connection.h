#pragma once

#include <QString>

// Words the box that explains a refused tester holds on this system (tst_connection_unix.cpp,
// tst_connection_win.cpp).
namespace ConnectionWords {

// Linux gives a HID device to root only, unless the udev rule gives it to the user: the box
// names the rule. Windows gives it to every user, so a refusal there comes from another
// program that holds it: the box asks to close that program.
QString refusalExplained();

} // namespace ConnectionWords
