// The shared world as the composition root and other features see it: the server's rules (speed
// limiter, pause and menu keys, console filter, traffic density, with their notice) and the
// server's time of day and weather. Each has its start, frame and stop step for the subsystem
// table; the logic is in rules_logic.h and world_logic.h.
#pragma once

#include <cstdint>

#include "core/runtime/guard.h"

namespace vorlan {

struct FrameContext;

// ---- Server rules ("regels", "regels-meldingen") ----------------------------------------------
void RulesInit();
void RulesFrameStep(FrameContext& frame);
void RulesBannerStep(FrameContext& frame);
void RulesShutdown();

// The game calls this instead of its console function for every line typed into the console
// window: the same two arguments, 0 for a refused line.
int64_t VORLAN_GAME_ABI ConsoleFilter(const char** cell, int64_t mode);

// ---- World time and weather ("wereld") ----------------------------------------------------------
void WorldStart();
void WorldFrameStep(FrameContext& frame);
void WorldStop();

// Installed into the game's dashboard clock call: the game's minutes with the server's minute of
// day in place of the game's.
uint32_t VORLAN_GAME_ABI DashboardClock(uintptr_t object);

// Test builds only: how old the server's world may be before the sky goes back (never changed in
// the shipped library).
void SetWorldMaxAgeMs(uint64_t ms);
// The same for the server's rules.
void SetRulesMaxAgeMs(uint64_t ms);

}  // namespace vorlan
