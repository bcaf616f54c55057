// The game's console: finding its command function, running commands, and the frame queue.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/game_build.h"

namespace vorlan {

// The console function: known place first, then a scan of the game's code. Caches the address.
bool FindConsoleFunction();
// Runs one command line now (frame thread). False when the function is unknown or faulted.
bool RunConsoleCommand(const char* text);
// Any thread: appended to the queue drained by the frame schedule.
void QueueConsoleCommand(const std::string& text);
// Frame schedule: runs at most one queued command.
void DrainConsoleQueue();

// The console function's first bytes, and its place in the game build that we know.
constexpr uint32_t kConsoleFunctionKnownRva = kSupportedGameBuild.console_function_rva;
extern const uint8_t kConsoleFunctionPrologue[17];

uintptr_t ConsoleFunction();
// Puts a function in place of the game's one, or forgets it (null). Tests and diagnostics.
void UseConsoleFunction(uintptr_t fn);
size_t ConsoleQueueSize();

}  // namespace vorlan
