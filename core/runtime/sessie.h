// Convoy auto-connect: once the player has been in the world for a few seconds, join the lobby
// named in config.ini through the game's console. One attempt per process.
#pragma once

#include <cstdint>

namespace vorlan {

struct StateBlock;
struct FrameContext;

constexpr uint64_t kSessieDelayMs = 5000;

// Start operation: reads `convoy` and `lobby`, looks for the console function.
void SessieInit();
// Frame step: `state` is the frame's valid copy of the own-state block.
void SessieTick(const StateBlock& state);
void SessieFrameStep(FrameContext& frame);

// Tests: the tick clock (GetTickCount64 by default) and a fresh process state.
using SessieClock = uint64_t (*)();
void SetSessieClock(SessieClock clock);
void ResetSessie();
bool SessieSent();
// The lobby name kept by SessieInit (UTF-8), empty when there is none.
const char* SessieLobby();

}  // namespace vorlan
