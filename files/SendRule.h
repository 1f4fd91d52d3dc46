#pragma once

#include "files/FileKinds.h"

// Which kinds of file the tester takes from the PC: product and language files
// always, normalization and key files only in Engineering Mode, calibration and
// diagnostic files never (they are the tester's own records).
enum class SendRule { Always, EngineeringOnly, Never };

constexpr SendRule sendRule(FileKind kind)
{
    switch (kind) {
    case FileKind::Product:
    case FileKind::Language:
        return SendRule::Always;
    case FileKind::Normalization:
    case FileKind::Key:
        return SendRule::EngineeringOnly;
    case FileKind::Calibration:
    case FileKind::Diagnostic:
        break;
    }
    return SendRule::Never;
}
