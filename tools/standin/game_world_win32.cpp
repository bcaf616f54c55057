// The game's control object as far as the core's vehicle spawner reads it: a pointer to the
// player's actor (null in the menus) and the word that is 0 while the world runs. The spawner
// finds the object through the instruction sequences of game_world.S, and hooks the functions
// there that the stand-in runs every frame while the player is in the world.
#include <cstdint>
#include <cstring>

#include "tools/standin/game_win32.h"

namespace {

// Offsets of the game build the core supports.
constexpr size_t kPlayerActor = 12720;
constexpr size_t kRunWord = 13752;

// The actor: a table of functions first (each one does nothing), then fields the spawner reads
// (the truck and trailer pointers stay null: the stand-in has no vehicle objects).
void* g_actor_functions[8];
alignas(16) unsigned char g_actor[512];
// What render reads: the object (far into it) and the context's view word.
alignas(16) unsigned char g_render_object[0x1E6A0];
alignas(16) unsigned char g_render_context[64];
bool g_in_world = false;

}  // namespace

extern "C" {
void (*vorlan_standin_game_call)() = nullptr;
alignas(16) unsigned char vorlan_standin_game_ctrl[16384];
void* vorlan_standin_game_ctrl_pointer = vorlan_standin_game_ctrl;
void* vorlan_standin_unit_systems[4];
int32_t vorlan_standin_mode;
int32_t vorlan_standin_setting_1;
int32_t vorlan_standin_setting_2;
void vorlan_standin_game_stub();
void vorlan_standin_actor_update(void* actor);
void vorlan_standin_actor_render(void* object, void* context);
void vorlan_standin_publish(void* game_ctrl);
void vorlan_standin_actor_teardown(void* actor);
}

namespace vorlan::standin {

void SetPlayerInWorld(bool in_world) {
    for (void*& f : g_actor_functions) f = reinterpret_cast<void*>(&vorlan_standin_game_stub);
    g_actor_functions[1] = reinterpret_cast<void*>(&vorlan_standin_actor_teardown);
    // Leaving the world tears the player's actor down, as the game does on the way to the menu.
    if (g_in_world && !in_world) vorlan_standin_actor_teardown(g_actor);
    g_in_world = in_world;
    void* table = g_actor_functions;
    std::memcpy(g_actor, &table, sizeof table);
    void* actor = in_world ? g_actor : nullptr;
    std::memcpy(vorlan_standin_game_ctrl + kPlayerActor, &actor, sizeof actor);
    const uint32_t run = in_world ? 0 : 1;
    std::memcpy(vorlan_standin_game_ctrl + kRunWord, &run, sizeof run);
}

void SetGameWorldWork(void (*work)()) { vorlan_standin_game_call = work; }

void RunGameWorldFrame() {
    if (!g_in_world) return;
    vorlan_standin_actor_update(g_actor);
    vorlan_standin_publish(vorlan_standin_game_ctrl);
    vorlan_standin_actor_render(g_render_object, g_render_context);
}

}  // namespace vorlan::standin
