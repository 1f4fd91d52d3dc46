/*
 * Sets the category's default threshold: debug and info messages stay silent unless logging rules
 * enable them.
 */
#include "hid/HidLog.h"

Q_LOGGING_CATEGORY(lcKvlHid, "kvl.hid", QtWarningMsg)
