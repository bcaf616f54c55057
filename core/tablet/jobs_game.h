// The jobs app's game side in the running core: the eight lookups, the guarded calls of the game's
// routines with the arguments of the game build we support, and the game window's thread.
#pragma once

#include <cstdint>

#include "core/tablet/jobs_logic.h"

namespace vorlan {

// The routines' inputs in the game build we support (the stand-in game's ABI is the same).
//   reward input  void (void* input, uintptr_t offer): fills a block of kRewardInputBytes
//   reward        int64_t (const void* input, uintptr_t reward_global_value)
//   accept        uint8_t (uintptr_t economy, uintptr_t offer, uintptr_t company, const char** empty, int)
//   cheat job     void (void* console, const CheatJobArgs* args)
//   route         void (uintptr_t player_entry)
//   notification  void (uintptr_t player_entry)
constexpr size_t kRewardInputBytes = 64;

// The game's visible top-level window of this process, its thread and ours.
JobsThreads GameWindowThreads();

}  // namespace vorlan
