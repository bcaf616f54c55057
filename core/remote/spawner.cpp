#include "core/remote/spawner.h"

#include "core/remote/collision.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/runtime/guard.h"
#include "core/runtime/quaternion.h"
#include "foundation/log.h"
#include "foundation/settings.h"

namespace vorlan {

namespace {

constexpr float kHiddenHeight = -500.0f;
constexpr int kPublishGiveUp = 20;
constexpr int kTrailerBuildLimit = 99;

// What differs between a slot's truck and its trailer on the shared path: texts, retry times.
struct PartRules {
    bool trailer;
    int build_limit;                   // attempts before building stops
    uint64_t retry_ms, retry_late_ms;  // next build after a failure: the first four, later ones
    const char* make_failed;           // "%u" = id
    const char* initialise_fault;
    const char* place_fault;
    const char* publish_fault;
    const char* publish_given_up;  // "%u" = id
    const char* release_fault;
};

constexpr PartRules kTruckRules = {false,
                                   std::numeric_limits<int>::max(),
                                   2000,
                                   15000,
                                   "[spawn] id %u: maken viel om",
                                   "opbouwen",
                                   "plaatsen",
                                   "publiceren (vt[20])",
                                   "[spawn] id %u: publiceren 20 keer mislukt - dit voertuig wordt opnieuw gebouwd",
                                   "voertuig afbreken"};
constexpr PartRules kTrailerRules = {true,
                                     kTrailerBuildLimit,
                                     3000,
                                     20000,
                                     "[spawn] id %u: trailer maken viel om",
                                     "trailer opbouwen",
                                     "trailer plaatsen",
                                     "trailer publiceren (vt[20])",
                                     "[spawn] id %u: trailer publiceert niet, opnieuw bouwen",
                                     "trailer afbreken"};

const PartRules& RulesOf(PartKind kind) { return kind == PartKind::Truck ? kTruckRules : kTrailerRules; }

void CopyText(char (&out)[kAppearanceChars], const char* text) {
    std::memset(out, 0, sizeof(out));
    if (text) std::strncpy(out, text, kAppearanceChars - 1);
}

bool Empty(const char* text) { return !text || !*text; }

constexpr double kPi = 3.14159265358979323846;

}  // namespace

uint32_t LightMask(uint32_t flags, uint64_t tick) {
    if (flags == 0) return 0;
    uint32_t mask = (flags & 0x2) ? 0x4003u : (flags & 0x1) ? 0x4001u : 0x4000u;
    if (flags & 0x0004) mask |= 0x0004;
    if (flags & 0x0008) mask |= 0x0020;
    if (flags & 0x0010) mask |= 0x0100;
    if (flags & 0x0100) mask |= 0x0200;
    if (flags & 0x0200) mask |= 0x0C00;
    bool blink_on = (tick / 400) % 2 == 0;
    if (blink_on && (flags & (0x0020 | 0x0080))) mask |= 0x0040;
    if (blink_on && (flags & (0x0040 | 0x0080))) mask |= 0x0080;
    return mask;
}

SpawnerSettings ReadSpawnerSettings() {
    SpawnerSettings s;
    s.spawn_test = ConfigInt(L"spawntest", 0) == 1;
    s.hold_place = ConfigInt(L"spawntest_vast", 1) == 1;
    s.register_traffic = ConfigInt(L"spawntest_verkeer", 0) == 1;
    s.wheels = ConfigInt(L"wielen", 1) == 1;
    s.driver = ConfigInt(L"chauffeur", 1) == 1;
    s.test_key = ConfigInt(L"spawntest_key", 120);
    s.test_rpm = ConfigInt(L"spawntest_toeren", 700);
    // At most 199 characters, read narrow as the game takes them.
    s.horn_path = ConfigStringA("spawn_toeter_pad", "", 200);
    s.air_horn_path = ConfigStringA("spawn_luchthoorn_pad", "", 200);
    s.engine_path = ConfigStringA("spawn_motor_pad", "", 200);
    return s;
}

Spawner::Spawner(GameWorld& world, const SpawnerSettings& settings) : world_(world), settings_(settings) {}

SpawnSlot* Spawner::Find(uint32_t id) {
    for (SpawnSlot& slot : slots_)
        if (slot.in_use && slot.id == id) return &slot;
    return nullptr;
}

SpawnSlot* Spawner::AllocateSlot(uint32_t id, const char* appearance) {
    const char* file = appearance ? appearance : "";
    char wanted[kAppearanceChars];
    CopyText(wanted, file);
    // A kept vehicle of the same appearance shows up again without a build.
    for (SpawnSlot& slot : slots_) {
        if (slot.in_use || !slot.truck.vehicle || !slot.truck.built || std::strcmp(slot.truck.appearance, wanted) != 0)
            continue;
        slot.in_use = true;
        slot.being_removed = false;
        slot.lights = 0;
        slot.horn = false;
        slot.horn_counter = 0;
        slot.id = id;
        slot.truck.placement_set = false;
        slot.steering = NAN;
        Log("[spawn] id %u: hergebruik voertuig %p", id, reinterpret_cast<void*>(slot.truck.vehicle));
        return &slot;
    }
    for (SpawnSlot& slot : slots_) {
        if (slot.in_use || slot.truck.vehicle) continue;
        ResetSlot(slot);
        slot.in_use = true;
        slot.id = id;
        std::memcpy(slot.truck.appearance, wanted, sizeof(wanted));
        slot.steering = NAN;
        return &slot;
    }
    return nullptr;
}

// The lookups, once per process.
bool Spawner::Prepared() {
    if (int known = lookup_.load(std::memory_order_acquire); known != 0) return known > 0;
    std::lock_guard<std::mutex> lock(lookup_lock_);
    if (lookup_.load(std::memory_order_relaxed) == 0) {
        const bool found = world_.Lookup();
        if (!found) Log("[spawn] niet alles gevonden - voertuigen staan uit");
        lookup_.store(found ? 1 : -1, std::memory_order_release);
    }
    return lookup_.load(std::memory_order_relaxed) > 0;
}

bool Spawner::InstallHooks() {
    if (hooks_installed_) return true;
    if (!Prepared()) return false;
    int engine_code = 0;
    switch (world_.InstallHooks(&engine_code)) {
        case HookInstall::TargetsMissing:
            Log("[spawn] update, render of publiceren niet gevonden - geen haken");
            return false;
        case HookInstall::EngineFailed:
            Log("[spawn] MinHook start niet (%d)", engine_code);
            return false;
        case HookInstall::Failed:
            Log("[spawn] haken zetten mislukt");
            return false;
        case HookInstall::Installed:
            break;
    }
    Log("[spawn] haken op update, render en publiceren staan aan");
    hooks_installed_ = true;
    if (!teardown_hooked_) {
        if (GameObject actor = world_.PlayerActor(); actor && !teardown_hooked_.exchange(true)) {
            uint64_t rva = 0;
            if (world_.HookActorTeardown(actor, &rva))
                Log("[spawn] haak op het afbreken van de actor staat aan (0x%llX)", (unsigned long long)rva);
            else
                Log("[spawn] haak op het afbreken van de actor mislukt (0x%llX)", (unsigned long long)rva);
        }
    }
    if (!light_round_tried_) {
        light_round_tried_ = true;
        int light = world_.HookLightRound();
        if (light == 1)
            Log("[spawn] haak op de lichtronde (koplampbundels) staat aan");
        else if (light == 0)
            Log("[spawn] haak op de lichtronde mislukt");
    }
    return true;
}

bool Spawner::RequestVehicle(uint32_t id, const char* appearance) {
    std::unique_lock lock(slot_lock_);
    if (id == kSpawnTestId || !InstallHooks()) return false;
    if (SpawnSlot* slot = Find(id)) return !slot->being_removed && slot->truck.built;
    SpawnSlot* slot = AllocateSlot(id, appearance);
    if (!slot) {
        Log("[spawn] id %u: geen plek meer (max %d voertuigen)", id, kSpawnSlots);
        return false;
    }
    Log("[spawn] id %u: aangevraagd (uiterlijk %s)", id, Empty(appearance) ? "kopie van jou" : appearance);
    return slot->truck.built;
}

void Spawner::RemoveVehicle(uint32_t id, bool appearance_changed) {
    std::unique_lock lock(slot_lock_);
    SpawnSlot* slot = Find(id);
    if (!slot) return;
    slot->being_removed = true;
    // A kept vehicle is found again by its file name, which a new version of the file keeps.
    if (appearance_changed) slot->stale = true;
    slot->horn = false;
    slot->air_horn = false;
    if (!slot->truck.vehicle) ResetSlot(*slot);
    Log("[spawn] id %u: weg", id);
}

void Spawner::SetPlacement(uint32_t id, double x, double y, double z, const float rotation[4]) {
    if (!InGameWorld(x, y, z)) return;
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) {
        slot->truck.placement = ToSectorPlacement(x, y, z, rotation);
        slot->truck.placement_set = true;
    }
}

void Spawner::SetLights(uint32_t id, uint32_t flags) {
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) slot->lights = flags;
}

void Spawner::SetHorn(uint32_t id, bool held) {
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) {
        if (held && !slot->horn) slot->horn_counter = 0;
        slot->horn = held;
    }
}

void Spawner::SetAirHorn(uint32_t id, bool held) {
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) slot->air_horn = held;
}

void Spawner::SetEngine(uint32_t id, float rpm, float load) {
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) {
        slot->rpm = rpm;
        slot->load = load;
    }
}

void Spawner::SetSteering(uint32_t id, float value) {
    std::unique_lock lock(slot_lock_);
    if (SpawnSlot* slot = Find(id)) slot->steering = value;
}

void Spawner::SetTrailer(uint32_t id, const char* appearance, bool attached, const TrailerPose* pose) {
    std::unique_lock lock(slot_lock_);
    SpawnSlot* slot = Find(id);
    if (!slot) return;
    if (attached && pose) {
        slot->relative_pose = *pose;
        slot->relative_pose_known = true;
        if (slot->left_standing) {
            Log("[spawn] id %u: trailer weer aangekoppeld", id);
            slot->left_standing = false;
        }
        // The trailer is wanted and its file may change, as with any attach below.
    } else if (!attached && slot->left_standing) {
        return;
    } else if (!attached && slot->trailer_wanted && slot->relative_pose_known && slot->trailer.built &&
               slot->trailer.placement_set) {
        slot->relative_pose_known = false;
        slot->left_standing = true;
        Log("[spawn] id %u: trailer losgekoppeld, blijft staan op sector (%d,%d)", id,
            (int)slot->trailer.placement.sector_x, (int)slot->trailer.placement.sector_z);
        return;
    }
    if (attached != slot->trailer_wanted)
        Log("[spawn] id %u: trailer %s (%s)", id, attached ? "aan" : "los", Empty(appearance) ? "-" : appearance);
    slot->trailer_wanted = attached;
    if (!Empty(appearance) && std::strncmp(appearance, slot->trailer.appearance, kAppearanceChars - 1) != 0 &&
        std::strncmp(appearance, slot->pending_trailer_appearance, kAppearanceChars - 1) != 0) {
        if (slot->trailer.vehicle || slot->trailer.appearance[0]) {
            CopyText(slot->pending_trailer_appearance, appearance);
            slot->appearance_changed = true;
        } else {
            CopyText(slot->trailer.appearance, appearance);
        }
    }
}

void Spawner::SetPoseProvider(PoseProvider provider) {
    std::unique_lock lock(slot_lock_);
    provider_ = provider;
}

// The player's actor is found through the lookups, so asking for it runs them: the pipeline asks
// before it ever requests a vehicle, and without the lookups the answer would always be no.
bool Spawner::IsWorldReady() { return !unloading_ && Prepared() && world_.PlayerActor() != 0; }

bool Spawner::IsWorldRunning() {
    uint32_t run = 1;
    return IsWorldReady() && world_.RunWord(&run) && run == 0 && !paused_;
}

bool Spawner::IsDrivingView(bool driving_map_shown) { return IsWorldRunning() && !driving_map_shown; }

SpawnSlot Spawner::Slot(int index) {
    std::shared_lock lock(slot_lock_);
    return slots_[index];
}

int Spawner::SlotsTaken() {
    std::shared_lock lock(slot_lock_);
    int n = 0;
    for (const SpawnSlot& slot : slots_)
        if (slot.in_use || slot.truck.vehicle) ++n;
    return n;
}

// The vehicles of a world that is gone: the game already freed them, so they are only forgotten.
void Spawner::ClearTable(const char* reason) {
    if (collisions_) collisions_->RestorePushOut();
    int n = 0;
    for (SpawnSlot& slot : slots_) {
        StopSounds(slot);
        if (slot.in_use || slot.truck.vehicle) ++n;
        ResetSlot(slot);
    }
    if (n) Log("[spawn] %s: %d voertuig(en) losgelaten (de netwerkkant vraagt ze opnieuw aan)", reason, n);
}

void Spawner::DestroyAllVehicles(const char* reason) {
    int n = 0;
    for (const SpawnSlot& slot : slots_)
        if (slot.in_use || slot.truck.vehicle) ++n;
    if (n == 0) {
        for (SpawnSlot& slot : slots_) ResetSlot(slot);
        return;
    }
    Log("[spawn] %s: %d voertuig(en) opruimen", reason, n);
    int failures = 0;
    for (SpawnSlot& slot : slots_) failures += ReleaseVehicles(slot);
    Log("[spawn] opruimen klaar (%d fout(en))", failures);
}

int Spawner::ReleaseVehicles(SpawnSlot& slot) {
    int failures = 0;
    DestroySounds(slot);
    // The trailer first, and the driver before the truck whose cab holds him.
    for (PartKind kind : {PartKind::Trailer, PartKind::Truck}) {
        if (kind == PartKind::Truck && slot.driver_loaded) world_.UnloadDriver(static_cast<int>(&slot - slots_));
        const VehiclePart& part = slot.Part(kind);
        if (part.vehicle && !world_.Release(part.vehicle)) {
            world_.ReportFault(RulesOf(kind).release_fault);
            ++failures;
        }
    }
    slot = SpawnSlot{};
    return failures;
}

void Spawner::BeforeActorTeardown(GameObject actor) {
    if (unloading_) return;
    if (actor != remembered_actor_ && actor != world_.PlayerActor()) return;
    std::unique_lock lock(slot_lock_);
    DestroyAllVehicles("actor wordt afgebroken (menu, ander profiel of afsluiten)");
    remembered_actor_ = 0;
}

void Spawner::AfterActorUpdate() {
    if (unloading_) return;
    if (hooks_installed_ && !teardown_hooked_) {
        if (GameObject actor = world_.PlayerActor(); actor && !teardown_hooked_.exchange(true)) {
            uint64_t rva = 0;
            if (world_.HookActorTeardown(actor, &rva))
                Log("[spawn] haak op het afbreken van de actor staat aan (0x%llX)", (unsigned long long)rva);
            else
                Log("[spawn] haak op het afbreken van de actor mislukt (0x%llX)", (unsigned long long)rva);
        }
    }
    SpawnUpdate();
    uint32_t run = 1;
    if (void (*step)() = traffic_update_.load(); step && world_.RunWord(&run) && run == 0) step();
}

void Spawner::SpawnUpdate() {
    ++updates;
    uint32_t run = 1;
    if (!world_.RunWord(&run) || run != 0) {
        // Menu, loading or pause: the sounds stop once per stop, if the lock is free right now.
        if (!silenced_) {
            std::unique_lock lock(slot_lock_, std::try_to_lock);
            if (lock.owns_lock()) {
                silenced_ = true;
                for (SpawnSlot& slot : slots_) StopSounds(slot);
            }
        }
        return;
    }
    silenced_ = false;
    GameObject actor = world_.PlayerActor();
    {
        std::unique_lock lock(slot_lock_);
        if (actor && remembered_actor_ && actor != remembered_actor_)
            ClearTable("andere wereld (profiel of save geladen)");
        if (actor) remembered_actor_ = actor;
    }
    ExportOwnFiles();
    {
        std::unique_lock lock(slot_lock_);
        TestStep();
        for (SpawnSlot& slot : slots_)
            if (slot.in_use || slot.truck.vehicle) SlotUpdate(slot);
        SectorPlacement own;
        if (collisions_ && world_.OwnTruckPlacement(&own))
            collisions_->Upkeep(slots_, kSpawnSlots, own, world_.NowMs());
    }
    Report();
}

void Spawner::SlotUpdate(SpawnSlot& slot) {
    uint64_t now = world_.NowMs();
    if (slot.truck.vehicle && slot.truck.given_up) {
        Log("[spawn] id %u: voertuig %p opgegeven, opnieuw bouwen", slot.id,
            reinterpret_cast<void*>(slot.truck.vehicle));
        GiveUpPart(slot, PartKind::Truck, now);
        // The sound set went with the vehicle; the events are the sound system's and stay.
        slot.sound_set = 0;
        slot.sound_set_failed = false;
    }
    if (slot.truck.vehicle) {
        uint32_t busy = 0;
        if (world_.BusyState(slot.truck.vehicle, &busy) && busy >= 1 && busy <= 5) return;
        if (provider_.pose && slot.in_use && !slot.being_removed && slot.id != kSpawnTestId) {
            double position[3];
            float rotation[4];
            if (provider_.pose(provider_.context, slot.id, position, rotation)) {
                slot.truck.placement = ToSectorPlacement(position[0], position[1], position[2], rotation);
                slot.truck.placement_set = true;
            }
        }
        TrailerUpdate(slot);
        SectorPlacement copy = slot.truck.placement;
        if (slot.being_removed) copy.y = kHiddenHeight;
        if (settings_.hold_place && !world_.HoldPlace(slot.truck.vehicle, copy))
            world_.ReportFault("plek vasthouden (vt[85])");
        if (slot.being_removed) {
            world_.SetLightMask(slot.truck.vehicle, 0);
            StopSounds(slot);
            slot.rpm = 0;
            if (slot.stale) {
                Log("[spawn] id %u: weg, voertuig %p met het oude uiterlijk vrijgegeven", slot.id,
                    reinterpret_cast<void*>(slot.truck.vehicle));
                ReleaseVehicles(slot);
            } else if (slot.in_use) {
                slot.in_use = false;
                Log("[spawn] id %u: weg, voertuig %p is vrij", slot.id, reinterpret_cast<void*>(slot.truck.vehicle));
            }
            return;
        }
        world_.SetLightMask(slot.truck.vehicle, LightMask(slot.lights, now));
        if (settings_.wheels)
            WheelPose(slot.truck.vehicle, slot.truck.wheels, slot.truck.placement, slot.id, "truck", nullptr,
                      slot.steering);
        if (!world_.UpdateModels(slot.truck.vehicle)) world_.ReportFault("modellen bijwerken (vt[21])");
        DriverStep(slot, static_cast<int>(&slot - slots_));
        SoundStep(slot, now);
        return;
    }
    if (!slot.in_use || slot.being_removed || !slot.truck.placement_set) return;
    BuildWhenDue(slot, PartKind::Truck, now);
}

void Spawner::WheelPose(GameObject vehicle, WheelState& state, const SectorPlacement& placement, uint32_t id,
                        const char* label, const float* fixed_steering, float network_steering) {
    if (state.vehicle != vehicle) {
        state = WheelState{};
        state.vehicle = vehicle;
    }
    if (state.off) return;
    if (!state.read) {
        state.read = true;
        WheelTables tables;
        if (!world_.ReadWheelTables(vehicle, &tables) || (tables.roll_count == 0 && tables.steer_count == 0)) {
            Log("[wielen] id %u %s: geen wielstand gevonden (rol %p, stuur %p)", id, label,
                reinterpret_cast<void*>(tables.roll_table), reinterpret_cast<void*>(tables.steer_table));
            state.off = true;
            return;
        }
        size_t n = std::min(tables.position_count, kMaxWheels);
        if (n > 0) {
            double height = 0, lo = tables.positions[0][2], hi = lo;
            for (size_t i = 0; i < n; ++i) {
                height += tables.positions[i][1];
                lo = std::min<double>(lo, tables.positions[i][2]);
                hi = std::max<double>(hi, tables.positions[i][2]);
            }
            height /= static_cast<double>(n);
            state.radius = height > 0.3 && height < 0.8 ? static_cast<float>(height) : 0.52f;
            state.wheelbase = static_cast<float>(std::clamp(hi - lo, 2.5, 12.0));
        }
        Log("[wielen] id %u %s: %llu rolhoeken, %llu stuurhoeken, %llu wielplekken, straal %.2f m, asafstand %.2f m",
            id, label, (unsigned long long)tables.roll_count, (unsigned long long)tables.steer_count,
            (unsigned long long)tables.position_count, state.radius, state.wheelbase);
    }
    double now = world_.Seconds();
    double dt = now - state.previous_time;
    if (state.has_previous && dt > 0.0001 && dt < 0.5) {
        double from[3], to[3], forward[3];
        ToWorld(state.previous, from);
        ToWorld(placement, to);
        QuatForward(placement.rotation, forward);
        double distance =
            (to[0] - from[0]) * forward[0] + (to[1] - from[1]) * forward[1] + (to[2] - from[2]) * forward[2];
        double target = state.steer;
        if (std::fabs(distance) < 10) {
            state.roll = static_cast<float>(std::fmod(state.roll - distance / state.radius, 2 * kPi));
            double yaw_change = WrapAngle(QuatHeading(placement.rotation) - QuatHeading(state.previous.rotation));
            double speed = distance / dt;
            double geometric = NAN;
            if (std::fabs(speed) > 1) {
                geometric = std::clamp(std::atan(yaw_change / dt * state.wheelbase / speed), -0.6, 0.6);
                target = geometric;
            }
            if (fixed_steering) {
                target = *fixed_steering;
            } else if (!std::isnan(network_steering)) {
                // The network's steering sign is learnt from how the vehicle actually turns.
                if (!std::isnan(geometric) && std::fabs(geometric) > 0.05 && std::fabs(network_steering) > 0.05)
                    ++((geometric > 0) == (network_steering > 0) ? state.agree : state.disagree);
                double sign = state.disagree - state.agree > 20 ? -1.0 : 1.0;
                target = network_steering * 0.61 * sign;
            }
        }
        state.steer += static_cast<float>((target - state.steer) * std::min(1.0, 8 * dt));
    }
    state.previous = placement;
    state.previous_time = now;
    state.has_previous = true;
    if (!world_.WriteWheels(vehicle, state.roll, state.steer) && ++state.write_failures <= 3)
        Log("[wielen] id %u %s: wielstand niet te zetten", id, label);
}

void Spawner::DriverStep(SpawnSlot& slot, int index) {
    if (!settings_.driver || !world_.DriverAvailable()) return;
    if (slot.driver_vehicle != slot.truck.vehicle) {
        slot.driver_vehicle = slot.truck.vehicle;
        slot.driver_loaded = false;
        slot.driver_failed = false;
    }
    if (!slot.driver_loaded && !slot.driver_failed) {
        GameObject model = 0;
        uint32_t flag = 0;
        if (!world_.LoadDriver(index, slot.truck.vehicle, &model, &flag)) {
            slot.driver_failed = true;
            world_.ReportFault("chauffeur laden");
            return;
        }
        if (!model) {
            slot.driver_failed = true;
            Log("[chauffeur] id %u: laden mislukt (model %p)", slot.id, reinterpret_cast<void*>(model));
            return;
        }
        slot.driver_loaded = true;
        Log("[chauffeur] id %u: in de cabine (model %p, vlag %u)", slot.id, reinterpret_cast<void*>(model), flag);
    }
    if (slot.driver_loaded && !world_.UpdateDriver(index)) {
        slot.driver_loaded = false;
        slot.driver_failed = true;
        world_.ReportFault("chauffeur bijwerken");
    }
}

// The player's own truck and trailer, exported once they have stayed the same for a while, so
// that other players (and our own fallbacks) have a file that is known to load.
void Spawner::ExportOwnFiles() {
    uint64_t now = world_.NowMs();
    struct Kind {
        Export& state;
        GameObject data;
        uint64_t settle, retry;
        const char* path;
        std::atomic<bool>& written;
        bool trailer;
    };
    Kind kinds[] = {
        {trailer_export_, world_.OwnTrailerData(), 3000, 30000, kOwnTrailerFile, own_trailer_file_written, true},
        {truck_export_, world_.OwnTruckData(), 5000, 60000, kOwnTruckFile, own_truck_file_written, false}};
    for (Kind& k : kinds) {
        if (!k.data || k.data == k.state.written) continue;
        if (k.data != k.state.candidate) {
            k.state.candidate = k.data;
            k.state.candidate_since = now;
        }
        if (now - k.state.candidate_since < k.settle) continue;
        if (k.state.attempted && now - k.state.last_attempt < k.retry) continue;
        k.state.attempted = true;
        k.state.last_attempt = now;
        if (world_.ExportUnit(k.data, k.path)) {
            k.state.written = k.data;
            k.written = true;
            if (k.trailer)
                Log("[spawn] eigen trailer geschreven (%s) voor trailer_u %p", k.path, reinterpret_cast<void*>(k.data));
            else
                Log("[spawn] eigen uiterlijk geschreven (%s) voor vehicle_u %p", k.path,
                    reinterpret_cast<void*>(k.data));
        } else if (k.trailer) {
            Log("[spawn] eigen trailer schrijven mislukt (stap %d, fout 0x%08X) - over 30 s opnieuw",
                (int)LastFault().step, LastFault().code);
        } else {
            Log("[spawn] eigen uiterlijk schrijven mislukt (stap %d, fout 0x%08X) - over 60 s opnieuw",
                (int)LastFault().step, LastFault().code);
        }
    }
}

void Spawner::Report() {
    uint64_t now = world_.NowMs();
    if (now < next_report_) return;
    std::shared_lock lock(slot_lock_);
    int shown = 0;
    for (const SpawnSlot& slot : slots_)
        if (slot.in_use && slot.truck.vehicle && slot.truck.built) ++shown;
    if (shown == 0) return;
    int n = ++report_number_;
    next_report_ = now + (n < 10 ? 1000 : 15000);
    Log("[spawn] verslag %d: %d voertuig(en), update %ld, publiceer %ld (fouten %ld), render %ld, getekend ok %ld / "
        "nee %ld, overgeslagen %ld, lichtrondes %ld, projectoren %ld",
        n, shown, updates.load(), publishes.load(), publish_failures.load(), renders.load(), drawn_yes.load(),
        drawn_no.load(), skipped_views.load(), light_rounds.load(), projectors.load());
    if (n != 1 && n % 8 != 0) return;
    for (const SpawnSlot& slot : slots_) {
        if (!slot.truck.vehicle || !slot.truck.built) continue;
        char label[32];
        std::snprintf(label, sizeof label, "id %u", slot.id);
        SectorPlacement p;
        int kind = 0;
        if (world_.CurrentPlacement(slot.truck.vehicle, &p, &kind)) {
            double w[3];
            ToWorld(p, w);
            Log("[spawn]   %s: sector (%d,%d) binnen (%.2f, %.2f, %.2f) = wereld (%.1f, %.1f, %.1f), bron-soort %d",
                label, (int)p.sector_x, (int)p.sector_z, p.x, p.y, p.z, w[0], w[1], w[2], kind);
        } else {
            Log("[spawn]   %s: vt[29] gaf geen plek (bron-soort %d)", label, kind);
        }
    }
}

void Spawner::AfterLightRound(GameObject light_round) {
    ++light_rounds;
    if (unloading_ || world_.PlayerActor() != remembered_actor_) return;
    uint64_t flags = 0;
    if (!world_.LightRoundFlags(light_round, &flags) || (flags & 0x1800003FFFFDFC00ull)) return;
    std::shared_lock lock(slot_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (SpawnSlot& slot : slots_) {
        if (!slot.in_use || slot.being_removed || !slot.truck.vehicle || !slot.truck.built || slot.projectors_off)
            continue;
        if (!projectors_logged_) {
            uint32_t masks[4] = {}, textures[4] = {};
            if (world_.ProjectorRecords(slot.truck.vehicle, masks, textures)) {
                projectors_logged_ = true;
                std::string text;
                for (int i = 0; i < 4; ++i) {
                    char one[64];
                    std::snprintf(one, sizeof one, " [%d] masker 0x%X tex 0x%X", i, masks[i],
                                  (textures[i] >> 16) & 0x3FFF);
                    text += one;
                }
                Log("[spawn] id %u: projectoren:%s", slot.id, text.c_str());
            }
        }
        for (int record = 0; record < 4; ++record) {
            if (!world_.DrawProjector(slot.truck.vehicle, record, light_round)) {
                // Written under the shared lock: only this detour reads or writes the flag.
                slot.projectors_off = true;
                world_.ReportFault("koplamp-projector");
                break;
            }
            ++projectors;
        }
    }
}

void Spawner::ForgetPart(VehiclePart& part) {
    if (part.vehicle) world_.ForgetVehicle(part.vehicle);
    part.vehicle = 0;
    part.built = false;
    part.given_up = false;
    part.publish_failures = 0;
    part.next_publish = 0;
    part.wheels = WheelState{};
}

void Spawner::GiveUpPart(SpawnSlot& slot, PartKind kind, uint64_t now) {
    VehiclePart& part = slot.Part(kind);
    const PartRules& rules = RulesOf(kind);
    ForgetPart(part);
    // The first rebuild comes at once: most give-ups are one bad moment of the game.
    if (++part.give_ups > 1) part.next_build = now + (part.give_ups < 5 ? rules.retry_ms : rules.retry_late_ms);
}

void Spawner::ResetSlot(SpawnSlot& slot) {
    ForgetPart(slot.truck);
    ForgetPart(slot.trailer);
    slot = SpawnSlot{};
}

void Spawner::BuildWhenDue(SpawnSlot& slot, PartKind kind, uint64_t now) {
    VehiclePart& part = slot.Part(kind);
    const PartRules& rules = RulesOf(kind);
    if (now < part.next_build) return;
    if (BuildPart(slot, kind)) return;
    // Created but not finished: the half-made vehicle is let go with its cell.
    ForgetPart(part);
    part.built = false;
    if (part.build_attempts < rules.build_limit) ++part.build_attempts;
    part.next_build = now + (part.build_attempts < 5 ? rules.retry_ms : rules.retry_late_ms);
}

// The unit the part is built from, and the file it came from (for the log). False: no build now.
bool Spawner::ChooseUnit(SpawnSlot& slot, PartKind kind, GameObject* unit, const char** file) {
    VehiclePart& part = slot.Part(kind);
    int32_t header = 0;
    *unit = 0;
    *file = part.appearance;
    if (kind == PartKind::Trailer) {
        if (!world_.AppearanceUsable(slot.id, *file, true)) {
            if (std::strcmp(*file, kOwnTrailerFile) != 0 && own_trailer_file_written &&
                world_.AppearanceUsable(slot.id, kOwnTrailerFile, true)) {
                Log("[spawn] id %u: standaardtrailer (jouw trailer) in plaats van %s", slot.id, *file);
                *file = kOwnTrailerFile;
            } else {
                Log("[spawn] id %u: geen veilige trailer en geen standaardtrailer - geen trailer", slot.id);
                part.build_attempts = kTrailerBuildLimit;
                return false;
            }
        }
        if (!world_.LoadUnit(*file, true, unit, &header) || !*unit || header >= 0) {
            Log("[spawn] id %u: trailer-uiterlijk uit %s niet bruikbaar (%p, teller 0x%08X, stap %d, fout 0x%08X)",
                slot.id, *file, reinterpret_cast<void*>(*unit), (unsigned)header, (int)LastFault().step,
                LastFault().code);
            return false;
        }
        return true;
    }
    // A truck is always built: from its file, the player's own truck file, or a copy of the
    // player's own truck.
    bool loaded = false;
    if (!part.appearance[0]) {
        *unit = world_.OwnTruckUnit();
    } else if (world_.AppearanceUsable(slot.id, part.appearance, false)) {
        loaded = world_.LoadUnit(part.appearance, false, unit, &header);
        Log("[spawn] id %u: uiterlijk uit %s: %p", slot.id, part.appearance, reinterpret_cast<void*>(*unit));
    } else if (own_truck_file_written && world_.AppearanceUsable(slot.id, kOwnTruckFile, false)) {
        loaded = world_.LoadUnit(kOwnTruckFile, false, unit, &header);
        Log("[spawn] id %u: standaardtruck (jouw truck) in plaats van %s: %p", slot.id, part.appearance,
            reinterpret_cast<void*>(*unit));
    } else {
        loaded = true;  // no unit at all: falls through to the player's own truck below
    }
    if (part.appearance[0] && (!*unit || header >= 0 || !loaded)) {
        Log("[spawn] id %u: uiterlijk niet bruikbaar (%p, teller 0x%08X, stap %d, fout 0x%08X) - we delen dat van jou",
            slot.id, reinterpret_cast<void*>(*unit), (unsigned)header, (int)LastFault().step, LastFault().code);
        *unit = world_.OwnTruckUnit();
    }
    return true;
}

bool Spawner::BuildPart(SpawnSlot& slot, PartKind kind) {
    VehiclePart& part = slot.Part(kind);
    const PartRules& rules = RulesOf(kind);
    if (kind == PartKind::Truck && !world_.OwnTruckComplete()) return false;
    int mode = -1;
    if (!world_.UnitSystem(&mode)) {
        if (kind == PartKind::Truck) Log("[spawn] id %u: geen unitsysteem (modus %d)", slot.id, mode);
        return false;
    }
    GameObject unit = 0;
    const char* file = nullptr;
    if (!ChooseUnit(slot, kind, &unit, &file)) return false;
    GameObject vehicle = 0;
    if (!world_.CreateVehicle(rules.trailer, &vehicle) || !vehicle) {
        Log(rules.make_failed, slot.id);
        return false;
    }
    part.vehicle = vehicle;
    if (!world_.InitialiseVehicle(vehicle, unit, rules.trailer)) {
        world_.ReportFault(rules.initialise_fault);
        return false;
    }
    const bool placed =
        rules.trailer ? world_.PlaceTrailer(vehicle, part.placement) : world_.HoldPlace(vehicle, part.placement);
    if (!placed) {
        world_.ReportFault(rules.place_fault);
        return false;
    }
    part.built = true;
    part.collision = CollisionState{};
    double w[3];
    ToWorld(part.placement, w);
    const SectorPlacement& at = part.placement;
    if (rules.trailer) {
        Log("[spawn] id %u: trailer %p gebouwd uit %s (laadstand %d) op sector (%d,%d) (%.1f, %.1f, %.1f)", slot.id,
            reinterpret_cast<void*>(vehicle), file, mode, (int)at.sector_x, (int)at.sector_z, w[0], w[1], w[2]);
        return true;
    }
    Log("[spawn] id %u: voertuig %p gebouwd (laadstand %d) op sector (%d,%d) (%.1f, %.1f, %.1f)", slot.id,
        reinterpret_cast<void*>(vehicle), mode, (int)at.sector_x, (int)at.sector_z, w[0], w[1], w[2]);
    if (settings_.register_traffic) {
        if (world_.RegisterTraffic(vehicle))
            Log("[spawn] id %u: aangemeld bij het verkeer", slot.id);
        else
            world_.ReportFault("aanmelden bij het verkeer");
    }
    return true;
}

void Spawner::PublishPart(SpawnSlot& slot, PartKind kind, uint64_t now) {
    VehiclePart& part = slot.Part(kind);
    const PartRules& rules = RulesOf(kind);
    if (!part.vehicle || !part.built || part.given_up || now < part.next_publish) return;
    if (world_.Publish(part.vehicle)) {
        part.publish_failures = 0;
        return;
    }
    ++publish_failures;
    ++part.publish_failures;
    part.next_publish = now + 500;
    if (part.publish_failures <= 3) world_.ReportFault(rules.publish_fault);
    if (part.publish_failures >= kPublishGiveUp) {
        part.given_up = true;
        Log(rules.publish_given_up, slot.id);
    }
}

void Spawner::TrailerUpdate(SpawnSlot& slot) {
    bool wanted = slot.trailer_wanted && slot.in_use && !slot.being_removed;
    if (slot.relative_pose_known && slot.truck.placement_set) {
        double truck[3],
            offset[3] = {slot.relative_pose.offset[0], slot.relative_pose.offset[1], slot.relative_pose.offset[2]};
        double turned[3];
        ToWorld(slot.truck.placement, truck);
        QuatRotate(slot.truck.placement.rotation, offset, turned);
        float rotation[4];
        QuatMultiply(slot.truck.placement.rotation, slot.relative_pose.rotation, rotation);
        slot.trailer.placement =
            ToSectorPlacement(truck[0] + turned[0], truck[1] + turned[1], truck[2] + turned[2], rotation);
        slot.trailer.placement_set = true;
    }
    auto promote_pending = [&] {
        if (slot.pending_trailer_appearance[0]) {
            std::memcpy(slot.trailer.appearance, slot.pending_trailer_appearance, kAppearanceChars);
            std::memset(slot.pending_trailer_appearance, 0, kAppearanceChars);
        }
        slot.appearance_changed = false;
    };
    if (!slot.trailer.vehicle) {
        promote_pending();
    } else if (slot.trailer.given_up || slot.appearance_changed) {
        if (slot.trailer.built) {
            SectorPlacement hidden = slot.trailer.placement;
            hidden.y = kHiddenHeight;
            world_.PlaceTrailer(slot.trailer.vehicle, hidden);
        }
        Log("[spawn] id %u: trailer %p losgelaten (%s)", slot.id, reinterpret_cast<void*>(slot.trailer.vehicle),
            slot.appearance_changed ? "ander uiterlijk" : "kapot");
        if (slot.trailer.given_up)
            GiveUpPart(slot, PartKind::Trailer, world_.NowMs());
        else
            ForgetPart(slot.trailer);
        promote_pending();
    }
    if (slot.trailer.vehicle && slot.trailer.built) {
        SectorPlacement at = slot.trailer.placement;
        if (!wanted) at.y = kHiddenHeight;
        if (!world_.PlaceTrailer(slot.trailer.vehicle, at)) {
            slot.trailer.given_up = true;
            world_.ReportFault("trailer plaatsen (vt[34])");
            return;
        }
        if (!wanted || slot.left_standing) {
            world_.SetLightMask(slot.trailer.vehicle, 0);
            if (!wanted) return;
        } else {
            world_.SetLightMask(slot.trailer.vehicle, LightMask(slot.lights, world_.NowMs()));
        }
        if (settings_.wheels) {
            // The trailer's wheels turn against the angle between truck and trailer.
            double bend = WrapAngle(QuatHeading(slot.truck.placement.rotation) - QuatHeading(at.rotation));
            float steer = static_cast<float>(std::clamp(-bend / 2, -0.45, 0.45));
            WheelPose(slot.trailer.vehicle, slot.trailer.wheels, at, slot.id, "trailer", &steer, NAN);
        }
        if (!world_.UpdateModels(slot.trailer.vehicle)) world_.ReportFault("trailer bijwerken (vt[21])");
        return;
    }
    if (!slot.trailer.vehicle && wanted && slot.trailer.placement_set && slot.trailer.appearance[0] &&
        slot.trailer.build_attempts < kTrailerBuildLimit)
        BuildWhenDue(slot, PartKind::Trailer, world_.NowMs());
}

void Spawner::AfterPublish() {
    ++publishes;
    if (unloading_) return;
    uint32_t run = 1;
    if (!world_.RunWord(&run) || run != 0 || world_.PlayerActor() != remembered_actor_) return;
    std::unique_lock lock(slot_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    uint64_t now = world_.NowMs();
    for (SpawnSlot& slot : slots_) {
        PublishPart(slot, PartKind::Truck, now);
        PublishPart(slot, PartKind::Trailer, now);
    }
}

void Spawner::AfterRender(GameObject render_context, uint64_t view) {
    ++renders;
    if (unloading_) return;
    if (view & (1ull << 60)) {
        ++skipped_views;
        return;
    }
    if (world_.PlayerActor() != remembered_actor_) return;
    std::shared_lock lock(slot_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (SpawnSlot& slot : slots_) {
        if (!slot.in_use || slot.being_removed || !slot.truck.vehicle || !slot.truck.built || slot.truck.given_up)
            continue;
        bool drawn = false;
        if (!world_.Draw(slot.truck.vehicle, render_context, slot.lights != 0, &drawn)) {
            // Flags only: the rebuild itself happens on the update path, under the exclusive lock.
            slot.truck.given_up = true;
            world_.ReportFault("tekenen (vt[96])");
            continue;
        }
        ++(drawn ? drawn_yes : drawn_no);
        int index = static_cast<int>(&slot - slots_);
        if (slot.driver_loaded && slot.driver_vehicle == slot.truck.vehicle && !(view & 0x180000000001FC00ull) &&
            !world_.DrawDriver(index, render_context)) {
            slot.driver_loaded = false;
            slot.driver_failed = true;
            world_.ReportFault("chauffeur tekenen");
        }
        if (slot.trailer.vehicle && slot.trailer.built && slot.trailer_wanted && !slot.trailer.given_up &&
            !world_.Draw(slot.trailer.vehicle, render_context, slot.lights != 0, &drawn)) {
            slot.trailer.given_up = true;
            world_.ReportFault("trailer tekenen (vt[96])");
        }
    }
}

void Spawner::FrameStep(bool paused, const float* steering, const SpawnTestKeys* keys) {
    if (unloading_) return;
    paused_ = paused;
    if (steering) ride_steering_ = std::clamp(*steering, -1.0f, 1.0f);
    uint32_t run = 0;
    // Back in the menu without the teardown hook: the old world's vehicles are gone with it.
    if (remembered_actor_ && (!world_.RunWord(&run) || !world_.PlayerActor())) {
        std::unique_lock lock(slot_lock_);
        if (!world_.PlayerActor()) {
            ClearTable("terug naar het menu, maar de afbreek-haak kwam niet (voertuigen blijven liggen)");
            remembered_actor_ = 0;
        }
    }
    if (!world_.PlayerActor()) {
        actor_since_ = 0;
    } else if (!frame_hook_tried_) {
        uint64_t now = world_.NowMs();
        if (actor_since_ == 0) actor_since_ = now ? now : 1;
        if (now - actor_since_ > 5000) {
            frame_hook_tried_ = true;
            std::unique_lock lock(slot_lock_);
            InstallHooks();
        }
    }
    if (settings_.spawn_test && keys) {
        TestRequest request = TestKeyRequest(*keys, test_key_was_down_);
        if (request != TestRequest::None) RequestTest(request);
    }
}

bool Spawner::InNoCollisionZoneNotice(bool driving_map_shown) {
    return collisions_ && collisions_->PlayerInZone() && IsDrivingView(driving_map_shown);
}

void Spawner::Unload() {
    unloading_ = true;
    // The player's truck keeps no limit of ours; an update inside the lock right now is left be.
    if (std::unique_lock lock(slot_lock_, std::try_to_lock); lock.owns_lock() && collisions_)
        collisions_->RestorePushOut();
    Log("[spawn] ontladen: haken doen niets meer (%d voertuig(en) nog aanwezig)", SlotsTaken());
}

}  // namespace vorlan
