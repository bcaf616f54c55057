// Shared AI traffic: one player (the boss) publishes its own AI cars into the traffic block, every
// other player (a receiver) rebuilds each received car through its own game's traffic system and
// moves the copy along the received track, 250 ms behind, with the game's AI and physics held off.
// The test mode copies the player's own traffic the same way. Every decision lives here; every game
// operation goes through `TrafficGame`, so the whole behaviour runs against a fake traffic world in
// the tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "core/runtime/placement.h"
#include "protocol/access.h"
#include "protocol/blocks.h"

namespace vorlan {

// A game vehicle as the traffic code sees it: an address it never dereferences itself. 0 = none.
using TrafficVehicle = uintptr_t;

constexpr size_t kMaxTrafficTracks = 255;
constexpr size_t kTrackSamples = 8;
constexpr size_t kCopySlots = 48;
constexpr uint32_t kMaxListedVehicles = 4096;
constexpr uint32_t kTrafficSpawnFlags = 0xFFFA0000u;
constexpr uint64_t kTrafficBlockLiveMs = 15000;  // a role ends when the plug-in wrote nothing for so long
constexpr double kReceiverDelayMs = 250;         // two publish periods
constexpr double kTestDelayMs = 40;
constexpr double kPublishPeriodMs = 125;
constexpr double kTrackTimeoutMs = 3000;
constexpr double kPublishRadius = 1000;
constexpr double kTestRadius = 200;
constexpr size_t kTestCars = 8;
constexpr int kSpawnFaultLimit = 4;  // more faults than this switch the feature off

struct TrafficSettings {
    bool copy_update = true;  // verkeer_kopie_update
    double test_height = 3;   // verkeer_proef_hoogte
    double test_behind = 40;  // verkeer_proef_achter
    bool test = false;        // verkeer_proef
};
// A setting's decimal text: the value when it parses whole and lies in [low, high], else `fallback`.
double AcceptedDecimal(const char* text, double low, double high, double fallback);
TrafficSettings ReadTrafficSettings();  // config.ini

// What the seven lookups found (1/0 each) and where (RVAs), for the log lines.
struct TrafficLookups {
    bool manager = false, vtable = false, road = false, spawn = false, remove = false, physics = false;
    uint64_t manager_rva = 0, vtable_rva = 0, road_rva = 0, lane_rva = 0, spawn_rva = 0, remove_rva = 0,
             physics_rva = 0;
};
enum class AiHookResult { Installed, SlotUnreadable, EngineFailed, Failed };

// The manager's vehicle list as read in one update.
struct TrafficList {
    uint32_t count = 0;  // at most kMaxListedVehicles read
    uint32_t kinds = 0;  // number of vehicle kinds the game has
    TrafficVehicle vehicles[kMaxListedVehicles] = {};
};

// One AI car's own facts.
struct TrafficCarFacts {
    uint32_t game_id = 0;
    uint32_t kind = 0;
    SectorPlacement stored;  // the record at +0x28
    int physics = 0;         // bit 0 of the physics object's flag word
};

// A lane of the game's road network and a vehicle's place along it.
struct TrafficLane {
    uintptr_t lane = 0;
    float length = 0;
};

// The game operations shared traffic needs. Calls into the game return false when the guarded call
// faulted (or, for reads, when the memory could not be read). The real implementation goes through
// the signature table and guarded calls; tests use a fake traffic world.
class TrafficGame {
public:
    virtual ~TrafficGame() = default;

    virtual void Lookup(TrafficLookups* out) = 0;  // once per process
    virtual AiHookResult HookAiUpdate(int* engine_code, uint64_t* update_rva) = 0;

    virtual double NowMs() = 0;     // the performance counter (the plug-in's steady clock)
    virtual uint64_t TickMs() = 0;  // GetTickCount64, the clock of the block's role time
    // Server clock minus steady clock, when the plug-in has one.
    virtual bool ClockOffset(int64_t* out) = 0;

    virtual bool ReadList(TrafficList* out) = 0;
    virtual uintptr_t AiVtable() = 0;
    virtual bool Vtable(TrafficVehicle vehicle, uintptr_t* out) = 0;
    virtual bool ReadCar(TrafficVehicle vehicle, TrafficCarFacts* out) = 0;
    virtual bool SlotPlacement(TrafficVehicle vehicle, SectorPlacement* out) = 0;             // slot 15
    virtual bool SetPlacement(TrafficVehicle vehicle, const SectorPlacement& placement) = 0;  // slot 16
    virtual bool PhysicsSwitchKnown() = 0;
    virtual bool PhysicsOff(TrafficVehicle vehicle) = 0;
    virtual bool LaneOf(TrafficVehicle vehicle, TrafficLane* lane, float* position) = 0;
    // A road within `radius` metres of the placement; false when there is none.
    virtual bool FindRoad(const SectorPlacement& at, float radius, uintptr_t* road) = 0;
    // The lane of the road nearest the placement, and the placement's place along it.
    virtual bool FindLane(uintptr_t road, const SectorPlacement& at, TrafficLane* out, float* position) = 0;
    virtual bool Spawn(uint32_t kind, const TrafficLane& lane, float position, uint32_t flags) = 0;
    virtual bool Remove(TrafficVehicle vehicle) = 0;
    // The game's own AI update of one car (through the hook's trampoline): guarded for a copy (false
    // when it faulted), passed straight on for the game's own cars.
    virtual bool RunAiUpdate(TrafficVehicle vehicle, uintptr_t a2, uintptr_t a3) = 0;
    virtual void PassAiUpdate(TrafficVehicle vehicle, uintptr_t a2, uintptr_t a3) = 0;

    virtual void ReportFault(const char* what) = 0;
    // An address of the game as the log gives it: from the game's base.
    virtual uint64_t Rva(uintptr_t address) = 0;
};

struct TrackSample {
    double time = 0;  // steady ms
    double position[3] = {};
    float rotation[4] = {1, 0, 0, 0};
};

struct VerkeerTrack {
    uint32_t id = 0, kind = 0;
    TrackSample samples[kTrackSamples];
    size_t count = 0;
    double last_time = 0;
    TrafficVehicle source = 0;  // test mode: the car it was taken from
    float lane_position = 0;    // test mode: its place along its lane minus the distance behind
};

// Adds a sample: a new kind clears the samples, a sample not later than the last is ignored, the
// oldest goes when all eight are taken. False when ignored.
bool FeedTrack(VerkeerTrack& track, uint32_t kind, const TrackSample& sample);
// The track at time t (clamped to its samples): position linear, rotation normalised-linear on the
// shorter way. False without samples.
bool SampleTrack(const VerkeerTrack& track, double t, SectorPlacement* out);

struct VerkeerCopy {
    bool in_use = false;
    uint32_t id = 0, kind = 0;
    TrafficVehicle vehicle = 0;
    uint32_t game_id = 0;
    double next_attempt = 0;
    int attempts = 0;
    bool physics_logged = false;
    bool kind_logged = false;
};

enum class TrafficRole { None, Boss, Receiver, Test, Cleanup };
const char* RoleName(TrafficRole role);  // "baas", "ontvanger", "proef", "opruimen", ""

struct TrafficCounters {
    int own_ai = 0, built = 0, failed = 0, no_road = 0, no_lane = 0, refused = 0, faults = 0, vanished = 0, removed = 0,
        published = 0, received = 0, rejected = 0;
    std::atomic<long> hook_calls{0}, hook_copy_calls{0}, hook_failures{0}, physics_off{0};
};

enum class SpawnOutcome { Built = 0, NoRoad = 1, NoLane = 2, Refused = 3, Fault = 4 };

class Traffic {
public:
    Traffic(TrafficGame& game, const TrafficSettings& settings, TrafficBlock* block);

    // The update step (game thread, after the actor update while the world runs).
    void Update();
    // The AI-update detour's body (any game thread, for every AI car).
    void AiUpdate(TrafficVehicle vehicle, uintptr_t a2, uintptr_t a3);
    // Frame step: the own-state copy's position (null without a valid copy) and the world view.
    void FrameStep(const double* own_position, bool world_ready);
    // The tablet's switch; `from_tablet` adds the log line.
    void SetTest(bool on, bool from_tablet);
    bool Test() const { return test_.load(std::memory_order_relaxed); }
    // Stop: every entry does nothing more from now on (the copies stay in the world).
    void Stop();

    // The block says shared traffic is on and the plug-in wrote it less than 15 s ago.
    bool SharedActive();
    bool Disabled() const { return disabled_.load(std::memory_order_relaxed); }

    // Diagnostics and tests.
    TrafficRole LastRole() const { return role_; }
    size_t TrackCount() const;
    const VerkeerTrack* FindTrack(uint32_t id) const;
    int CopiesInUse() const;
    VerkeerCopy CopyOf(uint32_t id) const;
    int ActiveHookEntries() const { return active_count_.load(std::memory_order_relaxed); }
    const TrafficCounters& Counters() const { return counters_; }
    const TrafficSettings& Settings() const { return settings_; }

private:
    // The vehicle words are read by the detour without the lock (to know a copy from a car at
    // once); everything is written under the exclusive lock, the target read under the shared one.
    struct HookEntry {
        std::atomic<TrafficVehicle> vehicle{0};
        SectorPlacement target;
        std::atomic<bool> active{false};
        bool Is(TrafficVehicle v) const {
            return active.load(std::memory_order_acquire) && vehicle.load(std::memory_order_acquire) == v;
        }
        void Clear() {
            active.store(false, std::memory_order_release);
            vehicle.store(0, std::memory_order_release);
        }
    };
    struct Published {
        uint32_t id = 0;
        double position[3] = {};
        double time = 0;
    };
    struct Car {
        TrafficVehicle vehicle = 0;
        uint32_t id = 0, kind = 0;
        SectorPlacement placement;
        double position[3] = {};
        double distance = 0;
        int physics = 0;
        SectorPlacement stored, slot;
        bool slot_read = false;
    };

    TrafficRole Role(double now);
    bool Prepare();
    void Disable();
    bool IsCopyVehicle(TrafficVehicle vehicle) const;
    void ForgetVanished(double now);
    // The own AI cars of the list; the nearest `keep` within `radius` of the player in `order_`.
    void CollectOwnCars(double radius, size_t keep);
    void Publish(double now);
    void FeedTest(double now);
    void ReadRing();
    void Report(TrafficRole role, double now);
    void CopiesStep(double now, double delay);
    void CopyStep(const VerkeerTrack& track, const SectorPlacement& target, double now);
    SpawnOutcome SpawnCopy(uint32_t kind, const SectorPlacement& at, TrafficVehicle source, float lane_position,
                           TrafficVehicle* vehicle, uint32_t* game_id);
    void RemoveCopy(VerkeerCopy& copy);
    void ClearHookEntry(TrafficVehicle vehicle);
    void ClearHookTable();
    void RecountActive();
    VerkeerTrack* TrackFor(uint32_t id);
    void DropTrack(size_t index);
    bool PlayerPosition(double* x, double* z) const;

    TrafficGame& game_;
    TrafficSettings settings_;
    TrafficBlock* block_;

    std::atomic<bool> stopped_{false}, disabled_{false}, test_{false};
    int prepared_ = 0;  // 0 not yet, 1 ready, -1 missing (stays off)
    TrafficRole role_ = TrafficRole::None;

    VerkeerTrack tracks_[kMaxTrafficTracks];
    size_t track_count_ = 0;
    VerkeerCopy copies_[kCopySlots];

    mutable std::shared_mutex table_lock_;
    HookEntry table_[kCopySlots];
    std::atomic<int> active_count_{0};

    TrafficList list_;
    TrafficList after_;  // the list after a spawn
    Car cars_[kMaxListedVehicles];
    size_t car_count_ = 0;
    uint16_t order_[kMaxListedVehicles] = {};
    size_t order_count_ = 0;
    bool list_logged_ = false, first_car_logged_ = false;

    Published published_[kOwnBatchCapacity];
    size_t published_count_ = 0;
    double next_collect_ = 0;

    RingCursor cursor_;

    double next_report_ = 0;

    // Written by the frame step, read by the update.
    std::atomic<bool> player_known_{false};
    std::atomic<double> player_x_{0}, player_z_{0};
    std::atomic<bool> world_gone_{false};
    bool world_was_ready_ = false;

    TrafficCounters counters_;
};

}  // namespace vorlan
