// The game's control object as far as the core's vehicle spawner reads it: a pointer to the
// player's actor (null in the menus) and the word that is 0 while the world runs. The spawner
// finds the object through the instruction sequences of game_world.S, and hooks the functions
// there that the stand-in runs every frame while the player is in the world.
//
// With trucks on (SetPlayerTruck) the player sits in a truck whose data is complete, and the
// game makes vehicles: "maak" answers a new vehicle object whose function table does nothing, and
// "toewijs" stores it in the caller's cell. The actor also carries the horn couplings and the
// horn states the core reads for the player's own horns (SetOwnHorn).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <windows.h>

#include "tools/standin/game_win32.h"

namespace {

// Offsets of the game build the core supports.
constexpr size_t kPlayerActor = 12720;
constexpr size_t kRunWord = 13752;
constexpr size_t kActorTruck = 24, kVehicleData = 504, kUnitHeader = 8;
constexpr size_t kActorSoundSet = 7480, kHornCoupling = 124720, kAirHornCoupling = 124736, kCouplingButton = 248;
constexpr size_t kHornState = 1076;

// The actor: a table of functions first (each one does nothing), then fields the spawner reads
// (the truck and trailer pointers stay null unless trucks are on).
void* g_actor_functions[8];
alignas(16) unsigned char g_actor[128 * 1024];
bool g_trucks = false;

// A vehicle as the spawner calls it: its function table (128 slots that do nothing), the
// reference word at 8, the fields it writes and reads (light mask, busy state) as zeros.
void* g_vehicle_functions[128];
struct alignas(16) Vehicle {
    Vehicle() {
        void* functions = g_vehicle_functions;
        std::memcpy(bytes, &functions, sizeof functions);
    }
    unsigned char bytes[4096] = {};
};
Vehicle g_player_truck;
alignas(16) unsigned char g_truck_data[64];
alignas(16) unsigned char g_unit_system[64];
// The horn's input couplings: the button word at 248 (2 while held) and the coupling's name.
alignas(16) unsigned char g_horn_coupling[512];
alignas(16) unsigned char g_air_horn_coupling[512];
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

// "maak" (unit system) -> a new vehicle, null without trucks; "toewijs" (cell, in/out object):
// the object goes into the cell and what the cell held comes back.
void* vorlan_standin_make(void* unit_system) {
    if (!g_trucks || !unit_system) return nullptr;
    return new (std::nothrow) Vehicle;
}
void vorlan_standin_assign(void** cell, void** object) {
    void* held = *cell;
    *cell = *object;
    *object = held;
}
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

void SetPlayerTruck(bool on, void* own_sound_set) {
    g_trucks = on;
    for (void*& f : g_vehicle_functions) f = reinterpret_cast<void*>(&vorlan_standin_game_stub);
    void* truck = on ? &g_player_truck : nullptr;
    std::memcpy(g_actor + kActorTruck, &truck, sizeof truck);
    void* data = g_truck_data;
    std::memcpy(g_player_truck.bytes + kVehicleData, &data, sizeof data);
    const int32_t usable = -1;
    std::memcpy(g_truck_data + kUnitHeader, &usable, sizeof usable);
    vorlan_standin_unit_systems[0] = on ? g_unit_system : nullptr;
    // The couplings name their horn in the game's token form ("horn", "airhorn").
    const uint64_t horn = 0x14B9F8, airhorn = 0x115A95DE0Dull;
    std::memcpy(g_horn_coupling + 64, &horn, sizeof horn);
    std::memcpy(g_air_horn_coupling + 64, &airhorn, sizeof airhorn);
    void* coupling = g_horn_coupling;
    std::memcpy(g_actor + kHornCoupling, &coupling, sizeof coupling);
    coupling = g_air_horn_coupling;
    std::memcpy(g_actor + kAirHornCoupling, &coupling, sizeof coupling);
    void* own_sounds = on ? own_sound_set : nullptr;
    std::memcpy(g_actor + kActorSoundSet, &own_sounds, sizeof own_sounds);
}

double PerformanceMs() {
    static const double per_ms = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return static_cast<double>(v.QuadPart) / per_ms;
}

void SetOwnHorn(bool held) {
    const uint32_t button = held ? 2 : 0, state = held ? 1 : 0;
    std::memcpy(g_horn_coupling + kCouplingButton, &button, sizeof button);
    std::memcpy(g_actor + kHornState, &state, sizeof state);
    std::printf("[standin] toeter %s %.1f ms\n", held ? "in" : "uit", PerformanceMs());
    std::fflush(stdout);
}

void RunGameWorldFrame() {
    if (!g_in_world) return;
    vorlan_standin_actor_update(g_actor);
    vorlan_standin_publish(vorlan_standin_game_ctrl);
    vorlan_standin_actor_render(g_render_object, g_render_context);
}

}  // namespace vorlan::standin
