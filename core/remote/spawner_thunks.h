// The spawner's detour entries (spawner_thunks.S) and the variables they read. Set `_original` to
// the game function's trampoline and `_after` / `_before` to ours before a hook is enabled.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/runtime/guard.h"

#if defined(_WIN32)
#define VORLAN_THUNK_VARIABLE
#else
#define VORLAN_THUNK_VARIABLE __attribute__((visibility("hidden")))
#endif

extern "C" {

// Ours: the first three integer arguments of the game's call.
using VorlanThunkHandler = void(VORLAN_GAME_ABI*)(uintptr_t, uintptr_t, uintptr_t);

void vorlan_spawner_update();
void vorlan_spawner_render();
void vorlan_spawner_publish();
void vorlan_spawner_teardown();

extern VORLAN_THUNK_VARIABLE void* vorlan_spawner_update_original;
extern VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_update_after;
extern VORLAN_THUNK_VARIABLE void* vorlan_spawner_render_original;
extern VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_render_after;
extern VORLAN_THUNK_VARIABLE void* vorlan_spawner_publish_original;
extern VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_publish_after;
// The count of calls inside the spawner's entries that the core's stop waits for.
extern VORLAN_THUNK_VARIABLE std::atomic<int32_t>* vorlan_spawner_entries_inside;
extern VORLAN_THUNK_VARIABLE void* vorlan_spawner_teardown_original;
extern VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_teardown_before;
}
