// The spawner's way into the running game: the lookups of its signature rows, guarded reads of the
// game's control object and of the player's actor, and the vehicle calls through their vtable
// slots. Everything here is a single guarded read or call; the decisions stay in the spawner.
//
// Not reached yet: hooks on the actor update, render, publish and light round, building through
// the game's unit loader, the driver and the headlight projectors. Until they are, the hook
// installation reports failure and no vehicle is ever requested from the game.
#include <cstring>

#include "core/remote/spawner.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/runtime/pe_image.h"
#include "foundation/log.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

// game_ctrl and the actor, offsets of the supported game build.
constexpr uintptr_t kPlayerActor = 12720;
constexpr uintptr_t kRunWord = 13752;
constexpr uintptr_t kActorTruck = 24;
constexpr uintptr_t kActorTrailer = 200;
constexpr uintptr_t kVehicleData = 504;
constexpr uintptr_t kUnitHeader = 8;
constexpr uintptr_t kLightState = 672;
constexpr uintptr_t kBusyState = 3184;

constexpr SigId kSpawnerRows[] = {
    SigId::ActorInitBegin,
    SigId::ActorInitSettings,
    SigId::ActorInitGameCtrl,
    SigId::LoadUnitTreeTruck,
    SigId::ExportTruck,
    SigId::LoadUnitTreeTrailer,
    SigId::UfsRoot,
    SigId::RegisterTraffic,
    SigId::ActorUpdate,
    SigId::ReleaseUnit,
    SigId::PhysicsAddToScene,
    SigId::PhysicsRemoveFromScene,
    SigId::PhysxSetRigidBodyFlag,
    SigId::PhysicsSetCollisionGroup,
    SigId::MakeTrailer,
    SigId::ActorRender,
    SigId::TruckSoundSet,
    SigId::PlayHorn,
    SigId::CreateSound,
    SigId::LightRound,
    SigId::HeadlightProjector,
    SigId::PlaySound,
    SigId::SoundParam,
    SigId::SetSoundParam,
    SigId::PublishPlacements,
    SigId::DriverLoad,
    SigId::DriverDraw,
    SigId::DriverUpdate,
};
static_assert(std::size(kSpawnerRows) == 28);

uint64_t Rva(uintptr_t address) {
    uintptr_t base = reinterpret_cast<uintptr_t>(GameImage().base);
    return address >= base ? address - base : 0;
}

bool ReadPointer(uintptr_t address, uintptr_t* out) { return address && SafeRead(address, out) && *out; }

// The entry of vtable slot `slot` of `object`.
template <class F>
bool Slot(GameObject object, int slot, F* out) {
    uintptr_t vtable = 0, entry = 0;
    if (!ReadPointer(object, &vtable) || !ReadPointer(vtable + 8 * static_cast<uintptr_t>(slot), &entry)) return false;
    *out = reinterpret_cast<F>(entry);
    return true;
}

using VoidCall = void(VORLAN_GAME_ABI*)(GameObject);
using PlacementOut = void(VORLAN_GAME_ABI*)(GameObject, SectorPlacement*);
using PlacementIn = void(VORLAN_GAME_ABI*)(GameObject, const SectorPlacement*);
using HoldPlaceCall = void(VORLAN_GAME_ABI*)(GameObject, const SectorPlacement*, int);
using DrawCall = bool(VORLAN_GAME_ABI*)(GameObject, GameObject, bool);

class GameWorldInGame final : public GameWorld {
public:
    bool Lookup() override {
        for (SigId id : kSpawnerRows) LookupSignature(id);
        if (!GameValue(SigId::ActorInitBegin) || !GameValue(SigId::ActorInitSettings) ||
            !GameValue(SigId::ActorInitGameCtrl))
            return false;
        Log(L"[spawn] unitsystemen 0x%llX, modus 0x%llX, maak 0x%llX, toewijs 0x%llX, ctrl 0x%llX",
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 0)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 1)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 2)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 3)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitGameCtrl)));
        return true;
    }
    HookInstall InstallHooks(int*) override { return HookInstall::Failed; }
    bool HookActorTeardown(GameObject, uint64_t*) override { return false; }
    int HookLightRound() override { return -1; }

    uint64_t NowMs() override { return platform::TickMs(); }
    double Seconds() override { return static_cast<double>(platform::SteadyMs()) / 1000.0; }

    bool RunWord(uint32_t* out) override {
        uintptr_t ctrl = 0;
        return GameControl(&ctrl) && SafeRead(ctrl + kRunWord, out);
    }
    GameObject PlayerActor() override {
        uintptr_t ctrl = 0, actor = 0;
        return GameControl(&ctrl) && ReadPointer(ctrl + kPlayerActor, &actor) ? actor : 0;
    }
    bool OwnTruckComplete() override { return OwnTruckUnit() != 0; }
    GameObject OwnTruckUnit() override {
        uintptr_t truck = 0, data = 0;
        GameObject actor = PlayerActor();
        return actor && ReadPointer(actor + kActorTruck, &truck) && ReadPointer(truck + kVehicleData, &data) ? data : 0;
    }
    bool OwnTruckPlacement(SectorPlacement* out) override { return OwnPlacement(kActorTruck, out); }
    bool OwnTrailerPlacement(SectorPlacement* out) override { return OwnPlacement(kActorTrailer, out); }
    GameObject OwnTruckData() override { return UsableData(kActorTruck); }
    GameObject OwnTrailerData() override { return UsableData(kActorTrailer); }

    bool UnitSystem(int*) override { return false; }
    bool AppearanceUsable(const char*, bool) override { return false; }
    bool LoadUnit(const char*, bool, GameObject*, int32_t*) override { return false; }
    bool CreateVehicle(bool, GameObject*) override { return false; }
    bool InitialiseVehicle(GameObject, GameObject, bool) override { return false; }
    bool RegisterTraffic(GameObject) override { return false; }
    bool Release(GameObject) override { return false; }
    bool ExportUnit(GameObject, const char*) override { return false; }

    bool BusyState(GameObject vehicle, uint32_t* out) override { return SafeRead(vehicle + kBusyState, out); }
    bool HoldPlace(GameObject vehicle, const SectorPlacement& placement) override {
        HoldPlaceCall call = nullptr;
        return Slot(vehicle, 85, &call) && GuardedCall(85, call, nullptr, vehicle, &placement, 0);
    }
    bool PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) override {
        PlacementIn call = nullptr;
        return Slot(vehicle, 34, &call) && GuardedCall(34, call, nullptr, vehicle, &placement);
    }
    bool SetLightMask(GameObject vehicle, uint32_t mask) override {
        struct Write {
            uintptr_t at;
            uint32_t value;
        } write{vehicle + kLightState, mask};
        SetStep(672);
        return RunGuarded(
            [](void* p) {
                auto* w = static_cast<Write*>(p);
                *reinterpret_cast<volatile uint32_t*>(w->at) = w->value;
            },
            &write, true);
    }
    bool UpdateModels(GameObject vehicle) override { return CallSlot(vehicle, 21); }
    bool Publish(GameObject vehicle) override { return CallSlot(vehicle, 20); }
    bool Draw(GameObject vehicle, GameObject render_context, bool lights_on, bool* drawn) override {
        DrawCall call = nullptr;
        return Slot(vehicle, 96, &call) && GuardedCall(96, call, drawn, vehicle, render_context, lights_on);
    }
    bool CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* source_kind) override {
        *source_kind = 0;
        PlacementOut call = nullptr;
        return Slot(vehicle, 29, &call) && GuardedCall(29, call, nullptr, vehicle, out);
    }

    bool ReadWheelTables(GameObject, WheelTables*) override { return false; }
    bool WriteWheels(GameObject, float, float) override { return false; }
    bool DriverAvailable() override { return false; }
    bool LoadDriver(int, GameObject, GameObject*, uint32_t*) override { return false; }
    bool UpdateDriver(int) override { return false; }
    bool UnloadDriver(int) override { return false; }
    bool DrawDriver(int, GameObject) override { return false; }
    bool LightRoundFlags(GameObject, uint64_t*) override { return false; }
    bool ProjectorRecords(GameObject, uint32_t*, uint32_t*) override { return false; }
    bool DrawProjector(GameObject, int, GameObject) override { return false; }

    void ReportFault(const char* what) override { vorlan::ReportFault("[spawn]", what); }

private:
    static bool GameControl(uintptr_t* out) {
        uintptr_t global = GameValue(SigId::ActorInitGameCtrl);
        return global && ReadPointer(global, out);
    }
    bool OwnPlacement(uintptr_t which, SectorPlacement* out) {
        uintptr_t vehicle = 0;
        GameObject actor = PlayerActor();
        PlacementOut call = nullptr;
        return actor && ReadPointer(actor + which, &vehicle) && Slot(vehicle, 29, &call) &&
               GuardedCall(29, call, nullptr, vehicle, out);
    }
    GameObject UsableData(uintptr_t which) {
        uintptr_t vehicle = 0, data = 0;
        int32_t header = 0;
        GameObject actor = PlayerActor();
        if (!actor || !ReadPointer(actor + which, &vehicle) || !ReadPointer(vehicle + kVehicleData, &data)) return 0;
        return SafeRead(data + kUnitHeader, &header) && header < 0 ? data : 0;
    }
    static bool CallSlot(GameObject vehicle, int slot) {
        VoidCall call = nullptr;
        return Slot(vehicle, slot, &call) && GuardedCall(static_cast<uint32_t>(slot), call, nullptr, vehicle);
    }
};

}  // namespace

GameWorld& GameWorldOfTheGame() {
    static GameWorldInGame world;
    return world;
}

}  // namespace vorlan
