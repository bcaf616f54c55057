// Shared traffic's way into the running game: the seven traffic lookups of the signature table,
// guarded reads of the traffic manager and its AI vehicles, guarded calls of the road and lane
// search, spawn, remove and the physics switch, the vehicle's placement slots, and the hook on the
// AI vtable's update slot. Every call here is a single guarded read or call; the decisions stay in
// `Traffic`.
//
// Call shapes, as the instructions around the signatures show them (the first integer registers):
//   road   (const SectorPlacement*, float radius) -> road or 0
//   lane   (road, const SectorPlacement*, out float place along it) -> lane or 0
//   spawn  (manager, const SpawnRequest*, kind, flags, 1)
//   remove (manager, vehicle)
//   physics switch (physics object, on)
//   AI update (vehicle, ...): the detour hands the first three integer arguments on.
#include <cstring>
#include <memory>

#include "core/runtime/entry.h"
#include "core/runtime/game_build.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/runtime/hook.h"
#include "core/runtime/pe_image.h"
#include "core/runtime/services.h"
#include "core/world/traffic_game.h"
#include "foundation/log.h"
#include "platform/platform.h"
#include "protocol/access.h"

namespace vorlan {

namespace {

constexpr auto& kTraffic = kSupportedGameBuild.traffic;

constexpr SigId kTrafficRows[] = {SigId::TrafficManager, SigId::TrafficAiVtable, SigId::TrafficRoadLane,
                                  SigId::TrafficSpawn, SigId::TrafficRemove};

uint64_t GameRva(uintptr_t address) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(GameImage().base);
    return address >= base ? address - base : 0;
}

bool ReadPointer(uintptr_t address, uintptr_t* out) { return address && SafeRead(address, out) && *out; }

template <class F>
bool Slot(uintptr_t object, int slot, F* out) {
    uintptr_t vtable = 0, entry = 0;
    if (!ReadPointer(object, &vtable) || !ReadPointer(vtable + 8 * static_cast<uintptr_t>(slot), &entry)) return false;
    *out = reinterpret_cast<F>(entry);
    return true;
}

struct SpawnRequest {
    uintptr_t lane;
    float position;
    uint32_t unused;
};
static_assert(sizeof(SpawnRequest) == 16);

using RoadCall = uintptr_t(VORLAN_GAME_ABI*)(const SectorPlacement*, float);
using LaneCall = uintptr_t(VORLAN_GAME_ABI*)(uintptr_t, const SectorPlacement*, float*);
using SpawnCall = void(VORLAN_GAME_ABI*)(uintptr_t, const SpawnRequest*, uint32_t, uint32_t, uint8_t);
using RemoveCall = void(VORLAN_GAME_ABI*)(uintptr_t, uintptr_t);
using PhysicsCall = void(VORLAN_GAME_ABI*)(uintptr_t, uint8_t);
using PlacementOut = void(VORLAN_GAME_ABI*)(uintptr_t, SectorPlacement*);
using PlacementIn = void(VORLAN_GAME_ABI*)(uintptr_t, const SectorPlacement*);
using AiUpdateCall = void(VORLAN_GAME_ABI*)(uintptr_t, uintptr_t, uintptr_t);

// Step numbers name the call in a fault report (several are the vtable slot).
constexpr uint32_t kStepRoad = 6301, kStepLane = 6302, kStepSpawn = 6303, kStepRemove = 6304, kStepPhysics = 6305,
                   kStepAiUpdate = 3;

EntrySwitch g_ai_entry{"[verkeer] AI-update"};
std::atomic<AiUpdateCall> g_original{nullptr};
std::atomic<Traffic* (*)()> g_feature{nullptr};

void VORLAN_GAME_ABI AiUpdateDetour(uintptr_t vehicle, uintptr_t a2, uintptr_t a3) {
    EntryCall call(g_ai_entry);
    Traffic* (*feature)() = g_feature.load(std::memory_order_acquire);
    Traffic* traffic = feature ? feature() : nullptr;
    bool handled = false;
    if (traffic)
        RunEntry(g_ai_entry, [&] {
            traffic->AiUpdate(vehicle, a2, a3);
            handled = true;
        });
    if (!handled) {
        if (AiUpdateCall original = g_original.load(std::memory_order_acquire)) original(vehicle, a2, a3);
    }
}

class TrafficGameInGame final : public TrafficGame {
public:
    void Lookup(TrafficLookups* out) override {
        for (SigId id : kTrafficRows) LookupSignature(id);
        out->manager = GameValue(SigId::TrafficManager) != 0;
        out->vtable = GameValue(SigId::TrafficAiVtable) != 0;
        out->road = GameValue(SigId::TrafficRoadLane, 0) != 0 && GameValue(SigId::TrafficRoadLane, 1) != 0;
        out->spawn = GameValue(SigId::TrafficSpawn) != 0;
        out->remove = GameValue(SigId::TrafficRemove) != 0;
        physics_ = LookupSignature(SigId::TrafficPhysics) ? GameValue(SigId::TrafficPhysics) : 0;
        if (!physics_ && LookupSignature(SigId::TrafficPhysicsCall)) physics_ = GameValue(SigId::TrafficPhysicsCall);
        out->physics = physics_ != 0;
        manager_global_ = GameValue(SigId::TrafficManager);
        ai_vtable_ = GameValue(SigId::TrafficAiVtable);
        road_ = GameValue(SigId::TrafficRoadLane, 0);
        lane_ = GameValue(SigId::TrafficRoadLane, 1);
        spawn_ = GameValue(SigId::TrafficSpawn);
        remove_ = GameValue(SigId::TrafficRemove);
        out->manager_rva = GameRva(manager_global_);
        out->vtable_rva = GameRva(ai_vtable_);
        out->road_rva = GameRva(road_);
        out->lane_rva = GameRva(lane_);
        out->spawn_rva = GameRva(spawn_);
        out->remove_rva = GameRva(remove_);
        out->physics_rva = GameRva(physics_);
    }

    AiHookResult HookAiUpdate(int* engine_code, uint64_t* update_rva) override {
        uintptr_t update = 0;
        if (!ReadPointer(ai_vtable_ + 8 * static_cast<uintptr_t>(kTraffic.slot_ai_update), &update))
            return AiHookResult::SlotUnreadable;
        *update_rva = GameRva(update);
        const MH_STATUS started = MH_Initialize();
        *engine_code = started;
        if (started > MH_ERROR_ALREADY_INITIALIZED) return AiHookResult::EngineFailed;
        void* original = nullptr;
        void* target = reinterpret_cast<void*>(update);
        if (CreateNamedHook("verkeer AI-update", target, reinterpret_cast<void*>(&AiUpdateDetour), &original) != MH_OK)
            return AiHookResult::Failed;
        g_original.store(reinterpret_cast<AiUpdateCall>(original), std::memory_order_release);
        if (MH_EnableHook(target) != MH_OK) return AiHookResult::Failed;
        return AiHookResult::Installed;
    }

    // The plug-in's steady clock (the performance counter), which stamps the batches both ways.
    double NowMs() override { return static_cast<double>(platform::SteadyMs()); }
    uint64_t TickMs() override { return platform::TickMs(); }
    bool ClockOffset(int64_t* out) override {
        RemoteBlock* remote = SharedRemoteBlock();
        if (!remote || !IsRemoteBlockValid(*remote) || LoadField(remote->clock_valid) != 1) return false;
        *out = LoadField(remote->clock_offset);
        return true;
    }

    bool ReadList(TrafficList* out) override {
        uintptr_t manager = 0, array = 0;
        uint32_t count = 0, kinds = 0;
        if (!ReadPointer(manager_global_, &manager) || !SafeRead(manager + kTraffic.list_count, &count) ||
            !SafeRead(manager + kTraffic.kinds, &kinds))
            return false;
        count = count > kMaxListedVehicles ? kMaxListedVehicles : count;
        if (count && (!ReadPointer(manager + kTraffic.list, &array) ||
                      !SafeRead(reinterpret_cast<const void*>(array), out->vehicles, sizeof(uintptr_t) * count)))
            return false;
        out->count = count;
        out->kinds = kinds;
        manager_ = manager;
        return true;
    }
    uintptr_t AiVtable() override { return ai_vtable_; }
    bool Vtable(TrafficVehicle v, uintptr_t* out) override { return SafeRead(v, out); }
    bool ReadCar(TrafficVehicle v, TrafficCarFacts* out) override {
        uintptr_t physics = 0;
        uint32_t flags = 0;
        if (!SafeRead(v + kTraffic.game_id, &out->game_id) || !SafeRead(v + kTraffic.kind, &out->kind) ||
            !SafeRead(v + kTraffic.placement, &out->stored))
            return false;
        out->physics = ReadPointer(v + kTraffic.physics, &physics) && SafeRead(physics + kTraffic.physics_flags, &flags)
                           ? static_cast<int>(flags & 1u)
                           : 0;
        return true;
    }
    bool SlotPlacement(TrafficVehicle v, SectorPlacement* out) override {
        PlacementOut fn = nullptr;
        return Slot(v, kTraffic.slot_placement, &fn) && GuardedCall(kTraffic.slot_placement, fn, nullptr, v, out);
    }
    bool SetPlacement(TrafficVehicle v, const SectorPlacement& p) override {
        PlacementIn fn = nullptr;
        return Slot(v, kTraffic.slot_set_placement, &fn) &&
               GuardedCall(kTraffic.slot_set_placement, fn, nullptr, v, &p);
    }
    bool PhysicsSwitchKnown() override { return physics_ != 0; }
    bool PhysicsOff(TrafficVehicle v) override {
        uintptr_t physics = 0, link = 0;
        if (!physics_ || !ReadPointer(v + kTraffic.physics, &physics)) return false;
        if (!GuardedCall(kStepPhysics, reinterpret_cast<PhysicsCall>(physics_), nullptr, physics, uint8_t{0}))
            return false;
        if (ReadPointer(v + kTraffic.link, &link)) {
            struct Clear {
                uintptr_t at;
            } c{link + kTraffic.link_physics_byte};
            RunGuarded([](void* p) { *reinterpret_cast<volatile uint8_t*>(static_cast<Clear*>(p)->at) = 0; }, &c,
                       false);
        }
        return true;
    }
    bool LaneOf(TrafficVehicle v, TrafficLane* lane, float* position) override {
        return ReadPointer(v + kTraffic.lane, &lane->lane) &&
               SafeRead(lane->lane + kTraffic.lane_length, &lane->length) &&
               SafeRead(v + kTraffic.lane_position, position);
    }
    bool FindRoad(const SectorPlacement& at, float radius, uintptr_t* road) override {
        *road = 0;
        return GuardedCall(kStepRoad, reinterpret_cast<RoadCall>(road_), road, &at, radius) && *road != 0;
    }
    bool FindLane(uintptr_t road, const SectorPlacement& at, TrafficLane* out, float* position) override {
        out->lane = 0;
        *position = 0;
        return GuardedCall(kStepLane, reinterpret_cast<LaneCall>(lane_), &out->lane, road, &at, position) &&
               out->lane && SafeRead(out->lane + kTraffic.lane_length, &out->length);
    }
    bool Spawn(uint32_t kind, const TrafficLane& lane, float position, uint32_t flags) override {
        const SpawnRequest request{lane.lane, position, 0};
        return GuardedCall(kStepSpawn, reinterpret_cast<SpawnCall>(spawn_), nullptr, manager_, &request, kind, flags,
                           uint8_t{1});
    }
    bool Remove(TrafficVehicle v) override {
        return GuardedCall(kStepRemove, reinterpret_cast<RemoveCall>(remove_), nullptr, manager_, v);
    }
    bool RunAiUpdate(TrafficVehicle v, uintptr_t a2, uintptr_t a3) override {
        AiUpdateCall original = g_original.load(std::memory_order_acquire);
        return original && GuardedCall(kStepAiUpdate, original, nullptr, v, a2, a3);
    }
    void PassAiUpdate(TrafficVehicle v, uintptr_t a2, uintptr_t a3) override {
        if (AiUpdateCall original = g_original.load(std::memory_order_acquire)) original(v, a2, a3);
    }
    void ReportFault(const char* what) override { vorlan::ReportFault("[verkeer]", what); }
    uint64_t Rva(uintptr_t address) override { return GameRva(address); }

private:
    uintptr_t manager_global_ = 0, manager_ = 0, ai_vtable_ = 0, road_ = 0, lane_ = 0, spawn_ = 0, remove_ = 0,
              physics_ = 0;
};

}  // namespace

std::unique_ptr<TrafficGame> NewTrafficGameOfTheGame(Traffic* (*feature)()) {
    g_feature.store(feature, std::memory_order_release);
    return std::make_unique<TrafficGameInGame>();
}

}  // namespace vorlan
