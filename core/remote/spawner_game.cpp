// The spawner's way into the running game: the lookups of its signature rows, guarded reads of the
// game's control object and of the player's actor, the hooks on update, render, publish and the
// actor's teardown, building and releasing vehicles through the game's own unit loader and object
// functions, and the vehicle calls through their vtable slots. Everything here is a single
// guarded read or call; the decisions stay in the spawner.
//
// Where the game's argument lists are known only from the instructions around the signatures,
// the call shapes below are written down next to each call. Three things are left off because
// the places they need are not known for the supported build: the wheel tables, the driver's cab
// description and the headlight projectors' arguments. The spawner then logs that the wheels stay
// still, loads no driver and leaves the light round alone. Likewise the places of the horn events
// in the player's own sound object: the own horns are told by their buttons and flag bytes alone.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/remote/appearance.h"
#include "core/remote/spawner.h"
#include "core/remote/spawner_thunks.h"
#include "core/runtime/entry.h"
#include "core/runtime/game_build.h"
#include "core/runtime/game_functions.h"
#include "core/runtime/guard.h"
#include "core/runtime/hook.h"
#include "core/runtime/pe_image.h"
#include "foundation/log.h"
#include "foundation/profiles.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

// Offsets and vtable slots of the supported game build (one table per build, beside the signatures).
constexpr const GameBuild& kBuild = kSupportedGameBuild;
constexpr uintptr_t kPlayerActor = kBuild.player_actor;
constexpr uintptr_t kRunWord = kBuild.run_word;
constexpr uintptr_t kActorTruck = kBuild.actor_truck;
constexpr uintptr_t kActorTrailer = kBuild.actor_trailer;
constexpr uintptr_t kVehicleData = kBuild.vehicle_data;
constexpr uintptr_t kUnitHeader = kBuild.unit_header;
constexpr uintptr_t kLightState = kBuild.light_state;
constexpr uintptr_t kBusyState = kBuild.busy_state;
constexpr uintptr_t kRenderView = kBuild.render_view;
constexpr uintptr_t kReferenceWord = kBuild.reference_word;
constexpr uintptr_t kLightSettingByte = kBuild.light_setting_byte;
constexpr uint32_t kTruckInitKind = kBuild.truck_init_kind, kTrailerInitKind = kBuild.trailer_init_kind;
constexpr int kUnitSystems = kBuild.unit_systems;
constexpr auto& kSound = kBuild.sound;
// A fault report names the call by its slot.
constexpr int kReleaseSlot = kBuild.slot.release, kInitSlot = kBuild.slot.init, kPublishSlot = kBuild.slot.publish,
              kUpdateModelsSlot = kBuild.slot.update_models, kPlacementSlot = kBuild.slot.placement,
              kPlaceTrailerSlot = kBuild.slot.place_trailer, kActivateSlot = kBuild.slot.activate,
              kHoldPlaceSlot = kBuild.slot.hold_place, kDrawSlot = kBuild.slot.draw;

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

// The game's string reference for paths handed to its loader and exporter.
struct GameString {
    const char* text;
    uint32_t length;
    uint32_t capacity;  // length + 1
};
static_assert(sizeof(GameString) == 16);

GameString MakeGameString(const char* text) {
    const auto n = static_cast<uint32_t>(std::strlen(text));
    return {text, n, n + 1};
}

// The hook entries hand over the game's first three integer arguments. They are the game's calls:
// what the spawner throws stays here and switches the spawner's entries off, and each entry is
// counted so that the core's stop can wait for it to leave.
EntrySwitch g_spawner_entry{"[spawn] haken"};

template <class Body>
void Enter(Body&& body) {
    EntryCall call(g_spawner_entry);
    RunEntry(g_spawner_entry, body);
}

void VORLAN_GAME_ABI AfterUpdate(uintptr_t, uintptr_t, uintptr_t) {
    Enter([] {
        if (Spawner* s = TheSpawner()) s->AfterActorUpdate();
    });
}
void VORLAN_GAME_ABI AfterPublish(uintptr_t, uintptr_t, uintptr_t) {
    Enter([] {
        if (Spawner* s = TheSpawner()) s->AfterPublish();
    });
}
// render(actor, render context): the view word sits in the context.
void VORLAN_GAME_ABI AfterRender(uintptr_t, uintptr_t context, uintptr_t) {
    Enter([context] {
        uint64_t view = 0;
        Spawner* s = TheSpawner();
        if (s && SafeRead(context + kRenderView, &view)) s->AfterRender(context, view);
    });
}
void VORLAN_GAME_ABI BeforeTeardown(uintptr_t actor, uintptr_t, uintptr_t) {
    Enter([actor] {
        if (Spawner* s = TheSpawner()) s->BeforeActorTeardown(actor);
    });
}

using VoidCall = void(VORLAN_GAME_ABI*)(GameObject);
using MakeCall = GameObject(VORLAN_GAME_ABI*)(GameObject unit_system);
using AssignCall = void(VORLAN_GAME_ABI*)(GameObject* destination, GameObject* cell);
using InitCall = void(VORLAN_GAME_ABI*)(GameObject vehicle, GameObject unit, int kind);
using ActivateCall = void(VORLAN_GAME_ABI*)(GameObject vehicle, int on);
using ReadSettingCall = int(VORLAN_GAME_ABI*)(uintptr_t setting);
using SetupCall1 = void(VORLAN_GAME_ABI*)(GameObject vehicle, uintptr_t, uint8_t);
using SetupCall2 = void(VORLAN_GAME_ABI*)(GameObject vehicle, uintptr_t);
using SetupCall3 = void(VORLAN_GAME_ABI*)(GameObject vehicle, uintptr_t, uintptr_t, uint32_t, uint32_t);
using LoadTreeCall = void(VORLAN_GAME_ABI*)(GameObject* out, const GameString* path);
using ExportCall = void(VORLAN_GAME_ABI*)(GameObject data, const GameString* path);
using RegisterCall = void(VORLAN_GAME_ABI*)(GameObject traffic, GameObject vehicle);
using ReleaseUnitCall = void(VORLAN_GAME_ABI*)(GameObject object);
using PlacementOut = void(VORLAN_GAME_ABI*)(GameObject, SectorPlacement*);
using PlacementIn = void(VORLAN_GAME_ABI*)(GameObject, const SectorPlacement*);
using HoldPlaceCall = void(VORLAN_GAME_ABI*)(GameObject, const SectorPlacement*, int);
using DrawCall = bool(VORLAN_GAME_ABI*)(GameObject, GameObject, bool);

using ActorCall = void(VORLAN_GAME_ABI*)(uintptr_t actor);
using OneArgCall = void(VORLAN_GAME_ABI*)(GameObject, int);
using PathCall = const char*(VORLAN_GAME_ABI*)(GameObject);
using CreateSoundCall = void(VORLAN_GAME_ABI*)(GameObject* cell, const GameString* path, uint32_t kind, uint32_t flags);
using PlaySoundCall = void(VORLAN_GAME_ABI*)(GameObject event, uint8_t play, const SectorPlacement* at, uintptr_t);
using FindParamCall = GameObject(VORLAN_GAME_ABI*)(GameObject event, const uint64_t* token);
using SetParamCall = void(VORLAN_GAME_ABI*)(GameObject param, float value);

using FileLookupCall = uint64_t(VORLAN_GAME_ABI*)(GameObject root, const GameString* path);

// The game's file system: its root object (the global of the "ufs-wortel" row) and the lookup in
// its vtable slot 4, which the instructions around the signature call with a path reference.
// Nonzero answers mean the game has the file.
GameFileSystem GameFiles() {
    GameFileSystem files;
    uintptr_t global = GameValue(SigId::UfsRoot), root = 0;
    if (!global || !ReadPointer(global, &root) || !root) return files;
    files.root = reinterpret_cast<const void*>(root);
    files.lookup = [root](const std::string& path) {
        FileLookupCall lookup = nullptr;
        if (!Slot(root, 4, &lookup)) return false;
        const GameString text = MakeGameString(path.c_str());
        uint64_t found = 0;
        return GuardedCall(5304, lookup, &found, root, &text) && found != 0;
    };
    return files;
}

class GameWorldInGame final : public GameWorld {
public:
    bool Lookup() override {
        for (SigId id : kSpawnerRows) LookupSignature(id);
        if (!GameValue(SigId::ActorInitBegin) || !GameValue(SigId::ActorInitSettings) ||
            !GameValue(SigId::ActorInitGameCtrl))
            return false;
        Log("[spawn] unitsystemen 0x%llX, modus 0x%llX, maak 0x%llX, toewijs 0x%llX, ctrl 0x%llX",
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 0)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 1)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 2)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitBegin, 3)),
            (unsigned long long)Rva(GameValue(SigId::ActorInitGameCtrl)));
        return true;
    }
    HookInstall InstallHooks(int* engine_code) override {
        const uintptr_t update = GameValue(SigId::ActorUpdate), render = GameValue(SigId::ActorRender),
                        publish = GameValue(SigId::PublishPlacements);
        if (!update || !render || !publish) return HookInstall::TargetsMissing;
        const MH_STATUS started = MH_Initialize();
        *engine_code = started;
        if (started > MH_ERROR_ALREADY_INITIALIZED) return HookInstall::EngineFailed;
        vorlan_spawner_update_after = &AfterUpdate;
        vorlan_spawner_render_after = &AfterRender;
        vorlan_spawner_publish_after = &AfterPublish;
        const struct {
            const char* name;
            uintptr_t target;
            void (*entry)();
            void** original;
        } hooks[] = {
            {"spawn update", update, &vorlan_spawner_update, &vorlan_spawner_update_original},
            {"spawn render", render, &vorlan_spawner_render, &vorlan_spawner_render_original},
            {"spawn publiceren", publish, &vorlan_spawner_publish, &vorlan_spawner_publish_original},
        };
        for (const auto& h : hooks) {
            void* target = reinterpret_cast<void*>(h.target);
            // A hook made by an earlier attempt is kept; only enabling it is left to do.
            const MH_STATUS made =
                *h.original ? MH_OK : CreateNamedHook(h.name, target, reinterpret_cast<void*>(h.entry), h.original);
            if (made != MH_OK) return HookInstall::Failed;
        }
        for (const auto& h : hooks) {
            const MH_STATUS on = MH_EnableHook(reinterpret_cast<void*>(h.target));
            if (on != MH_OK && on != MH_ERROR_ENABLED) return HookInstall::Failed;
        }
        return HookInstall::Installed;
    }
    bool HookActorTeardown(GameObject actor, uint64_t* rva) override {
        uintptr_t teardown = 0;
        *rva = 0;
        if (!Slot(actor, kReleaseSlot, &teardown)) return false;
        *rva = Rva(teardown);
        const PeImage& image = GameImage();
        const auto base = reinterpret_cast<uintptr_t>(image.base);
        if (!image.base || teardown < base || teardown >= base + image.size) return false;
        vorlan_spawner_teardown_before = &BeforeTeardown;
        void* target = reinterpret_cast<void*>(teardown);
        return CreateNamedHook("spawn actor afbreken", target, reinterpret_cast<void*>(&vorlan_spawner_teardown),
                               &vorlan_spawner_teardown_original) == MH_OK &&
               MH_EnableHook(target) == MH_OK;
    }
    // The projector call's arguments (view and intensity) are not known for this build.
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

    bool UnitSystem(int* mode) override {
        GameObject system = 0;
        return CurrentUnitSystem(mode, &system);
    }
    // Every vehicle file passes the appearance check first; the game's own file lookup is found
    // once, on the first check.
    bool AppearanceUsable(uint32_t id, const char* file, bool trailer) override {
        if (!files_known_) {
            files_ = GameFiles();
            home_ = GameHome();
            files_known_ = true;
        }
        return CheckAppearanceFile(id, file, trailer, home_, files_);
    }
    // load_unit_tree(out: unit, path): the unit's header word tells whether it can be used.
    bool LoadUnit(const char* file, bool trailer, GameObject* unit, int32_t* header) override {
        *unit = 0;
        *header = 0;
        auto load =
            reinterpret_cast<LoadTreeCall>(GameValue(trailer ? SigId::LoadUnitTreeTrailer : SigId::LoadUnitTreeTruck));
        if (!load) return false;
        const GameString path = MakeGameString(file);
        GameObject out = 0;
        if (!GuardedCall(trailer ? 1038 : 1506, load, nullptr, &out, &path)) return false;
        *unit = out;
        return !out || SafeRead(out + kUnitHeader, header);
    }
    // "maak" (or "trailer maken") on the current unit system, then "toewijs" into a cell of ours,
    // with the reference word raised and the ownership bits toggled as the game does it.
    bool CreateVehicle(bool trailer, GameObject* vehicle) override {
        *vehicle = 0;
        int mode = 0;
        GameObject system = 0;
        auto make =
            reinterpret_cast<MakeCall>(trailer ? GameValue(SigId::MakeTrailer) : GameValue(SigId::ActorInitBegin, 2));
        auto assign = reinterpret_cast<AssignCall>(GameValue(SigId::ActorInitBegin, 3));
        GameObject* cell = FreeCell();
        if (!make || !assign || !cell || !CurrentUnitSystem(&mode, &system)) return false;
        GameObject made = 0;
        if (!GuardedCall(2, make, &made, system) || !made) return false;
        struct Assign {
            GameObject object;
            GameObject* cell;
            AssignCall assign;
            GameObject left;
        } a{made, cell, assign, 0};
        SetStep(3);
        const bool ok = RunGuarded(
            [](void* p) {
                auto* a = static_cast<Assign*>(p);
                auto* word = reinterpret_cast<std::atomic<uint32_t>*>(a->object + kReferenceWord);
                word->fetch_add(0x20000001u);
                word->fetch_xor(0x60000000u);
                GameObject handed = a->object;
                a->assign(a->cell, &handed);
                a->left = handed;
                if (handed) {
                    // The cell held something the game gave back: undo our share of it.
                    auto* left_word = reinterpret_cast<std::atomic<uint32_t>*>(handed + kReferenceWord);
                    left_word->fetch_xor(0x60000000u);
                    reinterpret_cast<VoidCall>((*reinterpret_cast<uintptr_t**>(handed))[kReleaseSlot])(handed);
                    left_word->fetch_sub(1);
                }
            },
            &a, true);
        if (!ok) return false;
        *vehicle = *cell;
        return *vehicle != 0;
    }
    bool InitialiseVehicle(GameObject vehicle, GameObject unit, bool trailer) override {
        InitCall init = nullptr;
        ActivateCall activate = nullptr;
        if (!Slot(vehicle, kInitSlot, &init) || !Slot(vehicle, kActivateSlot, &activate)) return false;
        if (!GuardedCall(kInitSlot, init, nullptr, vehicle, unit,
                         static_cast<int>(trailer ? kTrailerInitKind : kTruckInitKind)) ||
            !GuardedCall(kActivateSlot, activate, nullptr, vehicle, 1))
            return false;
        if (trailer) return true;
        // As the game sets up the player's own actor: the two settings and the three calls.
        auto read = reinterpret_cast<ReadSettingCall>(GameValue(SigId::ActorInitSettings, 2));
        auto call1 = reinterpret_cast<SetupCall1>(GameValue(SigId::ActorInitSettings, 3));
        auto call2 = reinterpret_cast<SetupCall2>(GameValue(SigId::ActorInitSettings, 4));
        auto call3 = reinterpret_cast<SetupCall3>(GameValue(SigId::ActorInitSettings, 5));
        const uintptr_t setting1 = GameValue(SigId::ActorInitSettings, 0),
                        setting2 = GameValue(SigId::ActorInitSettings, 1);
        if (!read || !call1 || !call2 || !call3 || !setting1 || !setting2) return false;
        int first = 0, second = 0;
        if (!GuardedCall(50, read, &first, setting1)) return false;
        struct Byte {
            uintptr_t at;
            uint8_t value;
        } byte{vehicle + kLightSettingByte, static_cast<uint8_t>(first != 0)};
        SetStep(kLightSettingByte);
        if (!RunGuarded(
                [](void* p) {
                    auto* b = static_cast<Byte*>(p);
                    *reinterpret_cast<volatile uint8_t*>(b->at) = b->value;
                },
                &byte, true))
            return false;
        return GuardedCall(51, call1, nullptr, vehicle, uintptr_t{0}, uint8_t{1}) &&
               GuardedCall(52, call2, nullptr, vehicle, uintptr_t{0}) && GuardedCall(53, read, &second, setting2) &&
               GuardedCall(54, call3, nullptr, vehicle, uintptr_t{0}, uintptr_t{0},
                           static_cast<uint32_t>(std::clamp(second, 0, 4)), uint32_t{0});
    }
    bool RegisterTraffic(GameObject vehicle) override {
        const uintptr_t global = GameValue(SigId::RegisterTraffic, 0);
        auto reg = reinterpret_cast<RegisterCall>(GameValue(SigId::RegisterTraffic, 1));
        uintptr_t traffic = 0;
        return reg && ReadPointer(global, &traffic) && GuardedCall(60, reg, nullptr, traffic, vehicle);
    }
    // "toewijs" with an empty cell, the ownership bits back, the object's own release (slot 1),
    // our reference dropped, and the unit freed when nobody holds it any more.
    bool Release(GameObject vehicle) override {
        auto assign = reinterpret_cast<AssignCall>(GameValue(SigId::ActorInitBegin, 3));
        auto free_unit = reinterpret_cast<ReleaseUnitCall>(GameValue(SigId::ReleaseUnit));
        GameObject* cell = CellOf(vehicle);
        if (!assign || !cell) return false;
        struct Drop {
            GameObject object;
            GameObject* cell;
            AssignCall assign;
            ReleaseUnitCall free_unit;
        } d{vehicle, cell, assign, free_unit};
        SetStep(1);
        const bool released = RunGuarded(
            [](void* p) {
                auto* d = static_cast<Drop*>(p);
                GameObject empty = 0;
                d->assign(d->cell, &empty);
                *d->cell = 0;
                auto* word = reinterpret_cast<std::atomic<uint32_t>*>(d->object + kReferenceWord);
                word->fetch_xor(0x60000000u);
                reinterpret_cast<VoidCall>((*reinterpret_cast<uintptr_t**>(d->object))[kReleaseSlot])(d->object);
                const uint32_t left = word->fetch_sub(1) - 1;
                if ((left & 0x1FFFFFFu) == 0 && d->free_unit) d->free_unit(d->object);
            },
            &d, true);
        // A release that faulted half-way is not tried again: the cell is free either way.
        *cell = 0;
        return released;
    }
    // Our cell only: the game's own reference count is left as it is, as the game left it.
    void ForgetVehicle(GameObject vehicle) override {
        if (GameObject* cell = vehicle ? CellOf(vehicle) : nullptr) *cell = 0;
    }
    bool ExportUnit(GameObject data, const char* path) override {
        auto write = reinterpret_cast<ExportCall>(GameValue(SigId::ExportTruck));
        const GameString text = MakeGameString(path);
        return write && GuardedCall(70, write, nullptr, data, &text);
    }

    bool BusyState(GameObject vehicle, uint32_t* out) override { return SafeRead(vehicle + kBusyState, out); }
    bool HoldPlace(GameObject vehicle, const SectorPlacement& placement) override {
        HoldPlaceCall call = nullptr;
        return Slot(vehicle, kHoldPlaceSlot, &call) &&
               GuardedCall(kHoldPlaceSlot, call, nullptr, vehicle, &placement, 0);
    }
    bool PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) override {
        PlacementIn call = nullptr;
        return Slot(vehicle, kPlaceTrailerSlot, &call) &&
               GuardedCall(kPlaceTrailerSlot, call, nullptr, vehicle, &placement);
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
    bool UpdateModels(GameObject vehicle) override { return CallSlot(vehicle, kUpdateModelsSlot); }
    bool Publish(GameObject vehicle) override { return CallSlot(vehicle, kPublishSlot); }
    bool Draw(GameObject vehicle, GameObject render_context, bool lights_on, bool* drawn) override {
        DrawCall call = nullptr;
        return Slot(vehicle, kDrawSlot, &call) &&
               GuardedCall(kDrawSlot, call, drawn, vehicle, render_context, lights_on);
    }
    bool CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* source_kind) override {
        *source_kind = 0;
        PlacementOut call = nullptr;
        return Slot(vehicle, kPlacementSlot, &call) && GuardedCall(kPlacementSlot, call, nullptr, vehicle, out);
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

    // "geluidsset truck" (actor): the game builds an actor's sound set on its first use and keeps
    // it in the actor's sound-set field. A remote truck has no actor, so the set is built into an
    // actor-shaped buffer of ours that holds the truck where an actor holds its truck.
    bool BuildSoundSet(int slot, GameObject vehicle, GameObject* sound_set) override {
        *sound_set = 0;
        auto build = reinterpret_cast<ActorCall>(GameValue(SigId::TruckSoundSet));
        if (!build || slot < 0 || slot >= kSpawnSlots) return true;  // no set: the settings' paths
        std::unique_ptr<unsigned char[]>& buffer = sound_buffers_[slot];
        if (!buffer) buffer = std::make_unique<unsigned char[]>(kSound.actor_size);
        std::memset(buffer.get(), 0, kSound.actor_size);
        std::memcpy(buffer.get() + kActorTruck, &vehicle, sizeof vehicle);
        const auto actor = reinterpret_cast<uintptr_t>(buffer.get());
        if (!GuardedCall(kSound.actor_sound_set, build, nullptr, actor)) return false;
        std::memcpy(sound_set, buffer.get() + kSound.actor_sound_set, sizeof *sound_set);
        return true;
    }
    void DestroySoundSet(int slot, GameObject sound_set) override {
        OneArgCall destroy = nullptr;
        if (sound_set && Slot(sound_set, kSound.destroy_slot, &destroy) &&
            !GuardedCall(kSound.destroy_slot, destroy, nullptr, sound_set, 1))
            ReportFault("geluidsset afbreken");
        if (slot >= 0 && slot < kSpawnSlots) sound_buffers_[slot].reset();
    }
    bool SoundSetCell(GameObject sound_set, size_t offset, GameObject* out) override {
        return SafeRead(sound_set + offset, out);
    }
    bool ObjectVtable(GameObject object, GameObject* vtable) override { return SafeRead(object, vtable); }
    bool EventPath(GameObject event, char (&out)[kEventPathChars]) override {
        std::memset(out, 0, sizeof out);
        PathCall path = nullptr;
        const char* text = nullptr;
        if (!Slot(event, kSound.event_path_slot, &path) || !GuardedCall(kSound.event_path_slot, path, &text, event))
            return false;
        // Up to 159 characters, as far as they can be read.
        for (size_t i = 0; text && i + 1 < sizeof out; ++i)
            if (!SafeRead(reinterpret_cast<uintptr_t>(text + i), &out[i]) || !out[i]) break;
        out[sizeof out - 1] = 0;
        return true;
    }
    // "geluid maken" (out cell, path reference, kind, 0): the event lands in the cell.
    bool CreateSound(const char* path, int kind, GameObject* event) override {
        *event = 0;
        auto create = reinterpret_cast<CreateSoundCall>(GameValue(SigId::CreateSound));
        if (!create) return true;
        const GameString text = MakeGameString(path);
        GameObject cell = 0;
        if (!GuardedCall(static_cast<uint32_t>(kind), create, nullptr, &cell, &text, static_cast<uint32_t>(kind),
                         uint32_t{0}))
            return false;
        *event = cell;
        return true;
    }
    // "geluid spelen" (event, play, placement, 0).
    bool PlaySound(GameObject event, bool play, const SectorPlacement& at) override {
        auto call = reinterpret_cast<PlaySoundCall>(GameValue(SigId::PlaySound));
        return call && GuardedCall(play ? 81 : 80, call, nullptr, event, static_cast<uint8_t>(play), &at, uintptr_t{0});
    }
    // "geluid param" (event, token reference) -> parameter; "geluid param zetten" (parameter, value).
    bool FindSoundParam(GameObject event, uint64_t token, GameObject* param) override {
        *param = 0;
        auto find = reinterpret_cast<FindParamCall>(GameValue(SigId::SoundParam));
        return !find || GuardedCall(82, find, param, event, &token);
    }
    bool SetSoundParam(GameObject param, float value) override {
        auto set = reinterpret_cast<SetParamCall>(GameValue(SigId::SetSoundParam));
        return !set || GuardedCall(83, set, nullptr, param, value);
    }
    bool DestroySound(GameObject event) override {
        OneArgCall stop = nullptr, destroy = nullptr;
        bool ok =
            Slot(event, kSound.event_stop_slot, &stop) && GuardedCall(kSound.event_stop_slot, stop, nullptr, event, 1);
        ok = Slot(event, kSound.destroy_slot, &destroy) &&
             GuardedCall(kSound.destroy_slot, destroy, nullptr, event, 1) && ok;
        return ok;
    }
    GameObject OwnSoundSet() override {
        GameObject actor = PlayerActor(), set = 0;
        return actor && ReadPointer(actor + kSound.actor_sound_set, &set) ? set : 0;
    }
    bool FindFmod(FmodEntries* out) override {
        auto entry = [](const char* name) {
            return reinterpret_cast<uintptr_t>(platform::LoadedLibraryExport(L"fmodstudio", name));
        };
        if (!platform::IsLibraryLoaded(L"fmodstudio")) return false;
        out->playback_state = entry("FMOD_Studio_EventInstance_GetPlaybackState");
        out->volume = entry("FMOD_Studio_EventInstance_GetVolume");
        out->attributes_3d = entry("FMOD_Studio_EventInstance_Get3DAttributes");
        out->description = entry("FMOD_Studio_EventInstance_GetDescription");
        out->path = entry("FMOD_Studio_EventDescription_GetPath");
        out->is_3d = entry("FMOD_Studio_EventDescription_Is3D");
        out->min_max_distance = entry("FMOD_Studio_EventDescription_GetMinMaxDistance");
        return true;
    }
    bool ReadEvent(GameObject event, const FmodEntries& fmod, EventReading* out) override {
        *out = EventReading{};
        uint32_t kind = 0, state = 0;
        if (!SafeRead(event + kSound.event_instance, &out->instance) || !SafeRead(event + kSound.event_kind, &kind) ||
            !SafeRead(event + kSound.event_state, &state) || !SafeRead(event + kSound.event_volume, &out->volume) ||
            !SafeRead(event + kSound.event_pitch, &out->pitch))
            return false;
        out->kind = static_cast<int>(kind);
        out->state = static_cast<int>(state);
        const GameObject inst = out->instance;
        if (!inst) return true;
        // FMOD Studio's C entry points: (instance or description, out values...) -> result.
        using StateCall = int(VORLAN_GAME_ABI*)(GameObject, int*);
        using VolumeCall = int(VORLAN_GAME_ABI*)(GameObject, float*, float*);
        using AttributesCall = int(VORLAN_GAME_ABI*)(GameObject, float*);
        using DescriptionCall = int(VORLAN_GAME_ABI*)(GameObject, GameObject*);
        using DescPathCall = int(VORLAN_GAME_ABI*)(GameObject, char*, int, int*);
        using Is3dCall = int(VORLAN_GAME_ABI*)(GameObject, int*);
        using DistanceCall = int(VORLAN_GAME_ABI*)(GameObject, float*, float*);
        bool ok = true;
        int result = 0;  // FMOD's own result codes are not needed beyond the playback state's
        if (fmod.playback_state)
            ok = GuardedCall(90, reinterpret_cast<StateCall>(fmod.playback_state), &out->fmod_result, inst,
                             &out->fmod_state) &&
                 ok;
        if (fmod.volume)
            ok = GuardedCall(91, reinterpret_cast<VolumeCall>(fmod.volume), &result, inst, &out->fmod_volume,
                             &out->final_volume) &&
                 ok;
        float attributes[12] = {};  // position, velocity, forward, up
        if (fmod.attributes_3d &&
            GuardedCall(92, reinterpret_cast<AttributesCall>(fmod.attributes_3d), &result, inst, &attributes[0]))
            std::memcpy(out->position, attributes, sizeof out->position);
        GameObject description = 0;
        if (fmod.description)
            ok =
                GuardedCall(93, reinterpret_cast<DescriptionCall>(fmod.description), &result, inst, &description) && ok;
        if (description) {
            int written = 0;
            if (fmod.path)
                ok = GuardedCall(94, reinterpret_cast<DescPathCall>(fmod.path), &result, description, &out->path[0],
                                 static_cast<int>(sizeof out->path), &written) &&
                     ok;
            out->path[sizeof out->path - 1] = 0;
            if (fmod.is_3d)
                ok = GuardedCall(95, reinterpret_cast<Is3dCall>(fmod.is_3d), &result, description, &out->is_3d) && ok;
            if (fmod.min_max_distance)
                ok = GuardedCall(96, reinterpret_cast<DistanceCall>(fmod.min_max_distance), &result, description,
                                 &out->min_distance, &out->max_distance) &&
                     ok;
        }
        return ok;
    }
    bool ReadGame(uintptr_t address, void* out, size_t size) override {
        return address && SafeRead(reinterpret_cast<const void*>(address), out, size);
    }
    uintptr_t LookupHornControl() override {
        LookupSignature(SigId::HornGameCtrl);
        return GameValue(SigId::HornGameCtrl);
    }
    // Where the horn events lie in the player's sound object is not known for this build: the
    // button states and flag bytes tell the horns without them.
    int OwnHornPlayback(GameObject, bool) override { return -1; }

    void ReportFault(const char* what) override { vorlan::ReportFault("[spawn]", what); }

private:
    std::unique_ptr<unsigned char[]> sound_buffers_[kSpawnSlots];

    // The spawner's thread only.
    GameFileSystem files_;
    std::filesystem::path home_;
    bool files_known_ = false;

    static bool CurrentUnitSystem(int* mode, GameObject* system) {
        const uintptr_t systems = GameValue(SigId::ActorInitBegin, 0),
                        mode_global = GameValue(SigId::ActorInitBegin, 1);
        int32_t m = -1;
        *mode = -1;
        if (!systems || !mode_global || !SafeRead(mode_global, &m)) return false;
        *mode = m;
        return m >= 0 && m < kUnitSystems && ReadPointer(systems + 8 * static_cast<uintptr_t>(m), system);
    }
    // The cells the game's "toewijs" stores our vehicles in: one per truck and trailer.
    GameObject* FreeCell() { return CellOf(0); }
    GameObject* CellOf(GameObject object) {
        for (GameObject& c : cells_)
            if (c == object) return &c;
        return nullptr;
    }
    GameObject cells_[2 * kSpawnSlots + 2] = {};

    static bool GameControl(uintptr_t* out) {
        uintptr_t global = GameValue(SigId::ActorInitGameCtrl);
        return global && ReadPointer(global, out);
    }
    bool OwnPlacement(uintptr_t which, SectorPlacement* out) {
        uintptr_t vehicle = 0;
        GameObject actor = PlayerActor();
        PlacementOut call = nullptr;
        return actor && ReadPointer(actor + which, &vehicle) && Slot(vehicle, kPlacementSlot, &call) &&
               GuardedCall(kPlacementSlot, call, nullptr, vehicle, out);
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

}  // namespace vorlan

// Read by the hook entries of spawner_thunks.S.
extern "C" {
VORLAN_THUNK_VARIABLE void* vorlan_spawner_update_original = nullptr;
VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_update_after = nullptr;
VORLAN_THUNK_VARIABLE void* vorlan_spawner_render_original = nullptr;
VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_render_after = nullptr;
VORLAN_THUNK_VARIABLE void* vorlan_spawner_publish_original = nullptr;
VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_publish_after = nullptr;
VORLAN_THUNK_VARIABLE void* vorlan_spawner_teardown_original = nullptr;
VORLAN_THUNK_VARIABLE VorlanThunkHandler vorlan_spawner_teardown_before = nullptr;
VORLAN_THUNK_VARIABLE std::atomic<int32_t>* vorlan_spawner_entries_inside = &vorlan::g_spawner_entry.inside;
}

namespace vorlan {

std::unique_ptr<GameWorld> NewGameWorldOfTheGame() { return std::make_unique<GameWorldInGame>(); }

}  // namespace vorlan
