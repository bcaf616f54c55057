// The game's control object as far as the core's vehicle spawner reads it: a pointer to the
// player's actor (null in the menus) and the word that is 0 while the world runs. The spawner
// finds the object through the instruction sequences of game_world.S.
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

}  // namespace

extern "C" {
alignas(16) unsigned char vorlan_standin_game_ctrl[16384];
void* vorlan_standin_game_ctrl_pointer = vorlan_standin_game_ctrl;
void* vorlan_standin_unit_systems[4];
int32_t vorlan_standin_mode;
int32_t vorlan_standin_setting_1;
int32_t vorlan_standin_setting_2;
void vorlan_standin_game_stub();
}

namespace vorlan::standin {

void SetPlayerInWorld(bool in_world) {
    for (void*& f : g_actor_functions) f = reinterpret_cast<void*>(&vorlan_standin_game_stub);
    void* table = g_actor_functions;
    std::memcpy(g_actor, &table, sizeof table);
    void* actor = in_world ? g_actor : nullptr;
    std::memcpy(vorlan_standin_game_ctrl + kPlayerActor, &actor, sizeof actor);
    const uint32_t run = in_world ? 0 : 1;
    std::memcpy(vorlan_standin_game_ctrl + kRunWord, &run, sizeof run);
}

}  // namespace vorlan::standin
