#pragma once

#include "app/kvlctl/ExitCode.h"

class CommandContext;

// The handlers of the command table. Each returns how it ended and throws
// CommandFailure when it fails.
ExitCode runDevices(CommandContext &context);
ExitCode runInfo(CommandContext &context);
ExitCode runSlots(CommandContext &context);
ExitCode runRead(CommandContext &context);
ExitCode runSend(CommandContext &context);
ExitCode runDelete(CommandContext &context);
ExitCode runBackup(CommandContext &context);
ExitCode runRestore(CommandContext &context);
ExitCode runDiff(CommandContext &context);
ExitCode runSync(CommandContext &context);
ExitCode runWatch(CommandContext &context);
ExitCode runHistory(CommandContext &context);
ExitCode runReport(CommandContext &context);
ExitCode runDoctor(CommandContext &context);
ExitCode runStation(CommandContext &context);
