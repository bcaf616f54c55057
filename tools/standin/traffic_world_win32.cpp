// A small traffic world of the stand-in game for the core's shared traffic: one loop road around
// the truck's circle with one lane, a traffic manager with its vehicle list and number of kinds, AI
// vehicles shaped like the game's (placement, game id, physics object, link, kind, lane and place
// along it) behind an AI vtable whose slot 3 is the AI update, and the road and lane search, spawn,
// remove and physics switch that the core reaches through traffic_world.S. Every frame runs each
// listed AI vehicle's update through its vtable, as the game does, so a hook on slot 3 sees them all.
#include "tools/standin/traffic_world.h"

#include <windows.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// The loop lies around the truck's 250 m circle (main.cpp's route), a little outside it.
constexpr double kCentreX = -31250.5 + 250.0, kCentreZ = 9876.125;
constexpr double kLoopRadius = 262.0;
constexpr double kRoadY = 48.25;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kKinds = 8;
constexpr uint32_t kSpawnFlags = 0xFFFA0000u;
constexpr size_t kListCapacity = 4096;

struct Placement {  // the game's 32-byte SectorPlacement
    float x, y, z;
    int16_t sector_x, sector_z;
    float q[4];
};
static_assert(sizeof(Placement) == 32);

struct Lane {
    float length;  // at 0
    float unused;
};

struct PhysicsObject {
    void** vtable;
    unsigned char unused[20];
    uint32_t flags;  // at 28: bit 0 = physics on
};
static_assert(offsetof(PhysicsObject, flags) == 28);

struct Link {
    unsigned char bytes[440];  // byte 436 is cleared with physics off
};

struct AiVehicle {
    void** vtable;
    unsigned char unused0[32];
    Placement placement;  // at 40
    unsigned char unused1[528 - 72];
    Link* link;  // at 528
    unsigned char unused2[568 - 536];
    PhysicsObject* physics;  // at 568
    unsigned char unused3[1056 - 576];
    uint32_t game_id;     // at 1056
    uint32_t kind;        // at 1060
    Lane* lane;           // at 1064
    float lane_position;  // at 1072: metres along the lane
    float speed;          // the stand-in's own: m/s
    uint32_t placements_set;
    PhysicsObject own_physics;
    Link own_link;
};
static_assert(offsetof(AiVehicle, placement) == 40);
static_assert(offsetof(AiVehicle, link) == 528);
static_assert(offsetof(AiVehicle, physics) == 568);
static_assert(offsetof(AiVehicle, game_id) == 1056);
static_assert(offsetof(AiVehicle, kind) == 1060);
static_assert(offsetof(AiVehicle, lane) == 1064);
static_assert(offsetof(AiVehicle, lane_position) == 1072);

struct Manager {
    unsigned char unused0[56];
    uint32_t kinds;  // at 56
    unsigned char unused1[248 - 60];
    AiVehicle** list;  // at 248
    uint32_t count;    // at 256
    uint32_t unused2;
};
static_assert(offsetof(Manager, kinds) == 56);
static_assert(offsetof(Manager, list) == 248);
static_assert(offsetof(Manager, count) == 256);

Lane g_lane{static_cast<float>(2 * kPi * kLoopRadius), 0};
int g_road;  // the loop road: only its address is handed out
Manager g_manager;
AiVehicle* g_list[kListCapacity];
std::deque<AiVehicle> g_vehicles;  // never shrinks: a removed vehicle's memory stays valid
uint32_t g_next_game_id = 501;
void* g_physics_vtable[8];
double g_next_print_ms = 0;

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart ? f.QuadPart : 1);
    }();
    LARGE_INTEGER v{};
    QueryPerformanceCounter(&v);
    return static_cast<double>(v.QuadPart) * 1000.0 / frequency;
}

Placement LoopPlacement(double along) {
    const double angle = along / kLoopRadius;
    const double x = kCentreX - kLoopRadius * std::cos(angle);
    const double z = kCentreZ - kLoopRadius * std::sin(angle);
    // Driving counter-clockwise seen from above; the game's forward is -z, heading about +y.
    const double dx = std::sin(angle), dz = -std::cos(angle);
    const double heading = std::atan2(-dx, -dz);
    Placement p{};
    const double sx = std::floor((x + 256) / 512), sz = std::floor((z + 256) / 512);
    p.sector_x = static_cast<int16_t>(sx);
    p.sector_z = static_cast<int16_t>(sz);
    p.x = static_cast<float>(x - sx * 512);
    p.y = static_cast<float>(kRoadY);
    p.z = static_cast<float>(z - sz * 512);
    p.q[0] = static_cast<float>(std::cos(heading / 2));
    p.q[2] = static_cast<float>(std::sin(heading / 2));
    return p;
}

void World(const Placement& p, double out[3]) {
    out[0] = p.sector_x * 512.0 + p.x;
    out[1] = p.y;
    out[2] = p.sector_z * 512.0 + p.z;
}

double AlongLoop(const Placement& p) {
    double w[3];
    World(p, w);
    double angle = std::atan2(kCentreZ - w[2], kCentreX - w[0]);
    if (angle < 0) angle += 2 * kPi;
    return angle * kLoopRadius;
}

bool VORLAN_PhysicsMaySwitch(PhysicsObject*) { return true; }

AiVehicle* NewVehicle(uint32_t kind, float along, float speed);

}  // namespace

extern "C" {
void vorlan_standin_game_stub();
void* vorlan_standin_ai_vtable[20];
Manager* vorlan_standin_traffic_manager_pointer = &g_manager;

// slot 3: the AI update (vehicle, elapsed ms).
void vorlan_standin_ai_update(AiVehicle* v, uint64_t elapsed_ms, uint64_t) {
    v->lane_position += static_cast<float>(v->speed * static_cast<double>(elapsed_ms) / 1000.0);
    if (v->lane_position >= v->lane->length) v->lane_position -= v->lane->length;
    v->placement = LoopPlacement(v->lane_position);
}
// slot 15: the vehicle's placement.
void vorlan_standin_ai_placement(AiVehicle* v, Placement* out) { *out = v->placement; }
// slot 16: sets it.
void vorlan_standin_ai_set_placement(AiVehicle* v, const Placement* p) {
    v->placement = *p;
    ++v->placements_set;
}

uintptr_t vorlan_standin_traffic_road(const Placement* at, float radius) {
    double w[3];
    World(*at, w);
    const double off = std::fabs(std::hypot(w[0] - kCentreX, w[2] - kCentreZ) - kLoopRadius);
    return off <= radius ? reinterpret_cast<uintptr_t>(&g_road) : 0;
}

uintptr_t vorlan_standin_traffic_lane(uintptr_t road, const Placement* at, float* position) {
    if (road != reinterpret_cast<uintptr_t>(&g_road)) return 0;
    if (position) *position = static_cast<float>(AlongLoop(*at));
    return reinterpret_cast<uintptr_t>(&g_lane);
}

struct SpawnRequest {
    uintptr_t lane;
    float position;
    uint32_t unused;
};

// spawn(manager, request, kind, flags, 1): like the game, it refuses quietly (nothing appended).
void vorlan_standin_traffic_spawn(Manager* m, const SpawnRequest* r, uint32_t kind, uint32_t flags, uint8_t) {
    if (m != &g_manager || flags != kSpawnFlags || kind >= kKinds || r->lane != reinterpret_cast<uintptr_t>(&g_lane))
        return;
    if (m->count >= kListCapacity) return;
    NewVehicle(kind, r->position, 12.0f);
}

void vorlan_standin_traffic_remove_work(Manager* m, AiVehicle* v) {
    for (uint32_t i = 0; i < m->count; ++i) {
        if (m->list[i] != v) continue;
        std::memmove(&m->list[i], &m->list[i + 1], sizeof(AiVehicle*) * (m->count - i - 1));
        --m->count;
        std::printf("[standin] verkeer: auto game-id %u weggehaald\n", v->game_id);
        std::fflush(stdout);
        return;
    }
}

void vorlan_standin_traffic_physics_work(PhysicsObject* p, uint32_t on) { p->flags = (p->flags & ~1u) | (on & 1u); }
void vorlan_standin_traffic_remove(Manager* m, AiVehicle* v);
void vorlan_standin_traffic_physics(PhysicsObject* p, uint8_t on);
}

namespace {

AiVehicle* NewVehicle(uint32_t kind, float along, float speed) {
    AiVehicle& v = g_vehicles.emplace_back();
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.vtable = vorlan_standin_ai_vtable;
    v.own_physics.vtable = g_physics_vtable;
    v.own_physics.flags = 1;
    v.physics = &v.own_physics;
    v.own_link.bytes[436] = 1;
    v.link = &v.own_link;
    v.game_id = g_next_game_id++;
    v.kind = kind;
    v.lane = &g_lane;
    v.lane_position = along;
    v.speed = speed;
    v.placement = LoopPlacement(along);
    g_list[g_manager.count++] = &v;
    return &v;
}

}  // namespace

namespace vorlan::standin {

void StartTrafficWorld(int cars) {
    for (void*& f : vorlan_standin_ai_vtable) f = reinterpret_cast<void*>(&vorlan_standin_game_stub);
    vorlan_standin_ai_vtable[3] = reinterpret_cast<void*>(&vorlan_standin_ai_update);
    vorlan_standin_ai_vtable[15] = reinterpret_cast<void*>(&vorlan_standin_ai_placement);
    vorlan_standin_ai_vtable[16] = reinterpret_cast<void*>(&vorlan_standin_ai_set_placement);
    for (void*& f : g_physics_vtable) f = reinterpret_cast<void*>(&vorlan_standin_game_stub);
    g_physics_vtable[6] = reinterpret_cast<void*>(&VORLAN_PhysicsMaySwitch);
    g_manager.kinds = kKinds;
    g_manager.list = g_list;
    // Spread over the first half of the loop, each at its own speed (10 to 17 m/s).
    for (int i = 0; i < cars; ++i)
        NewVehicle(static_cast<uint32_t>(i) % kKinds, static_cast<float>(40.0 + 60.0 * i),
                   static_cast<float>(10.0 + (i * 7) % 8));
    // The functions the core calls are referenced so that the linker keeps them.
    static void* const kept[] = {reinterpret_cast<void*>(&vorlan_standin_traffic_remove),
                                 reinterpret_cast<void*>(&vorlan_standin_traffic_physics)};
    (void)kept;
    std::printf("[standin] verkeer: %d auto('s) op de lus (straal %.0f m, %u soorten)\n", cars, kLoopRadius, kKinds);
    std::fflush(stdout);
}

void RunTrafficFrame(double elapsed_ms) {
    using Update = void (*)(AiVehicle*, uint64_t, uint64_t);
    // A copy of the list: an update may add or remove vehicles (it never does here, but the core's
    // detour may run anything).
    AiVehicle* round[kListCapacity];
    const uint32_t n = g_manager.count;
    std::memcpy(round, g_list, sizeof(AiVehicle*) * n);
    for (uint32_t i = 0; i < n; ++i) {
        AiVehicle* v = round[i];
        reinterpret_cast<Update>(v->vtable[3])(v, static_cast<uint64_t>(elapsed_ms + 0.5), 0);
    }
    const double now = NowMs();
    if (now < g_next_print_ms) return;
    g_next_print_ms = now + 500;
    for (uint32_t i = 0; i < g_manager.count; ++i) {
        const AiVehicle* v = g_list[i];
        double w[3];
        World(v->placement, w);
        std::printf("[standin] verkeer %.1f ms: game-id %u soort %u bij (%.2f, %.2f, %.2f) fysica %u gezet %u\n", now,
                    v->game_id, v->kind, w[0], w[1], w[2], v->physics->flags & 1u, v->placements_set);
    }
    std::fflush(stdout);
}

}  // namespace vorlan::standin
