#pragma once

class CommandContext;

// One function per kvlctl command; each returns the exit code.
int runDevices(CommandContext &context);
int runInfo(CommandContext &context);
int runSlots(CommandContext &context);
int runRead(CommandContext &context);
int runSend(CommandContext &context);
int runDelete(CommandContext &context);
int runBackup(CommandContext &context);
int runRestore(CommandContext &context);
