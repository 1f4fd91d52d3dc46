#pragma once

#include <QLoggingCategory>

// Every exchange with a tester and every device event, for diagnosing a tester
// in the field: QT_LOGGING_RULES="kvl.hid.debug=true". Off by default.
Q_DECLARE_LOGGING_CATEGORY(lcKvlHid)
