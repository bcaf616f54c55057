// Other players as real game vehicles: a fixed table of 32 slots, built, placed, lit, published and
// drawn through the game, rebuilt when the game refuses them, released when the game tears down the
// player's actor. Every decision lives here; every game operation goes through `GameWorld`, so the
// whole behaviour runs against a recording fake world in the tests.
#pragma once

#include "core/remote/collision_state.h"
#include "core/remote/sounds.h"

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/runtime/placement.h"
#include "core/runtime/services.h"

namespace vorlan {

// Game light mask from the network light flags; the blinkers follow `tick` (400 ms on, 400 off).
uint32_t LightMask(uint32_t flags, uint64_t tick);

struct SpawnerSettings {
    bool spawn_test = false;        // spawntest
    bool hold_place = true;         // spawntest_vast
    bool register_traffic = false;  // spawntest_verkeer
    bool wheels = true;             // wielen
    bool driver = true;             // chauffeur
    int test_key = 120;             // spawntest_key
    int test_rpm = 700;             // spawntest_toeren
    // Event paths for trucks whose sound set has none of that kind (empty: that sound stays off).
    std::string horn_path;      // spawn_toeter_pad
    std::string air_horn_path;  // spawn_luchthoorn_pad
    std::string engine_path;    // spawn_motor_pad
};
SpawnerSettings ReadSpawnerSettings();  // config.ini

// A game object as the spawner sees it: an address it never dereferences itself. 0 = none.
using GameObject = uintptr_t;

constexpr const char* kOwnTruckFile = "/home/vorlan_truck.sii";
constexpr const char* kOwnTrailerFile = "/home/vorlan_trailer.sii";
constexpr uint32_t kSpawnTestId = 0xFFFFFFF0u;
constexpr int kSpawnSlots = 32;
constexpr size_t kAppearanceChars = 160;  // 159 characters and the terminator

constexpr size_t kMaxWheels = 16;
struct WheelTables {
    size_t roll_count = 0;   // 0: no roll table (or more than 16 entries)
    size_t steer_count = 0;  // 0: no steering table
    size_t position_count = 0;
    float positions[kMaxWheels][3] = {};
    GameObject roll_table = 0, steer_table = 0;  // for the log line
};

enum class HookInstall { Installed, TargetsMissing, EngineFailed, Failed };

// The game operations the spawner needs. Calls into the game return false when the guarded call
// faulted (the fault record then tells why; `ReportFault` logs it under "[spawn]"). The real
// implementation calls the game through the signature table and guarded calls; tests use a fake.
class GameWorld {
public:
    virtual ~GameWorld() = default;

    // Lookups, run once per process: false when a required one is missing.
    virtual bool Lookup() = 0;
    // Hooks on update, render and publish. `engine_code` is the hook engine's start result.
    virtual HookInstall InstallHooks(int* engine_code) = 0;
    // The actor's teardown function (vtable slot 1): false when it failed; `rva` for the log line.
    virtual bool HookActorTeardown(GameObject actor, uint64_t* rva) = 0;
    // -1: light round or projector not found; otherwise whether the hook went on.
    virtual int HookLightRound() = 0;

    virtual uint64_t NowMs() = 0;  // GetTickCount64
    // game_ctrl's run word (0 while the world runs); false when game_ctrl cannot be read.
    virtual bool RunWord(uint32_t* out) = 0;
    virtual GameObject PlayerActor() = 0;  // 0 in the menu or when unreadable
    virtual bool OwnTruckComplete() = 0;   // player actor, truck and truck data readable
    virtual GameObject OwnTruckUnit() = 0;
    virtual bool OwnTruckPlacement(SectorPlacement* out) = 0;
    // The player's trailer: false when there is none (or it cannot be read).
    virtual bool OwnTrailerPlacement(SectorPlacement* out) = 0;

    // Building.
    virtual bool UnitSystem(int* mode) = 0;
    virtual bool AppearanceUsable(uint32_t id, const char* file, bool trailer) = 0;
    // Loads a unit file; `header` receives the unit's header word (negative when usable).
    virtual bool LoadUnit(const char* file, bool trailer, GameObject* unit, int32_t* header) = 0;
    virtual bool CreateVehicle(bool trailer, GameObject* vehicle) = 0;
    virtual bool InitialiseVehicle(GameObject vehicle, GameObject unit, bool trailer) = 0;
    virtual bool RegisterTraffic(GameObject vehicle) = 0;
    virtual bool Release(GameObject vehicle) = 0;
    // Lets go of a vehicle without calling the game: one the game freed with its world, or one
    // given up as broken. Frees what the adapter kept for it.
    virtual void ForgetVehicle(GameObject vehicle) = 0;

    // Every update.
    virtual bool BusyState(GameObject vehicle, uint32_t* out) = 0;
    virtual bool HoldPlace(GameObject vehicle, const SectorPlacement& placement) = 0;     // slot 85
    virtual bool PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) = 0;  // slot 34
    virtual bool SetLightMask(GameObject vehicle, uint32_t mask) = 0;
    virtual bool UpdateModels(GameObject vehicle) = 0;                                                  // slot 21
    virtual bool Publish(GameObject vehicle) = 0;                                                       // slot 20
    virtual bool Draw(GameObject vehicle, GameObject render_context, bool lights_on, bool* drawn) = 0;  // slot 96

    // The vehicle's current placement (slot 29) and its source kind, for the report.
    virtual bool CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* source_kind) = 0;

    // Wheels: the vehicle's wheel tables, and writing one roll and one steering angle into all
    // entries. `Seconds` is the performance counter.
    virtual bool ReadWheelTables(GameObject vehicle, WheelTables* out) = 0;
    virtual bool WriteWheels(GameObject vehicle, float roll, float steer) = 0;
    virtual double Seconds() = 0;

    // The driver of a slot's cab: the game's driver record lives with the adapter, one per slot.
    virtual bool DriverAvailable() = 0;  // "chauffeur laden" and "chauffeur bijwerken" found
    virtual bool LoadDriver(int slot, GameObject vehicle, GameObject* model, uint32_t* flag) = 0;
    virtual bool UpdateDriver(int slot) = 0;
    virtual bool UnloadDriver(int slot) = 0;
    virtual bool DrawDriver(int slot, GameObject render_context) = 0;

    // Headlight beams in the game's light round.
    virtual bool LightRoundFlags(GameObject light_round, uint64_t* flags) = 0;
    virtual bool ProjectorRecords(GameObject vehicle, uint32_t masks[4], uint32_t textures[4]) = 0;
    virtual bool DrawProjector(GameObject vehicle, int record, GameObject light_round) = 0;

    // The player's own truck and trailer data (0 unless complete and usable) and their export.
    virtual GameObject OwnTruckData() = 0;
    virtual GameObject OwnTrailerData() = 0;
    virtual bool ExportUnit(GameObject data, const char* path) = 0;

    // Sounds. A slot's sound set is built by the game into an actor-shaped buffer that the
    // adapter keeps for that slot (allocated on first use, freed with the sound set).
    virtual bool BuildSoundSet(int slot, GameObject vehicle, GameObject* sound_set) = 0;
    virtual void DestroySoundSet(int slot, GameObject sound_set) = 0;
    // One 8-byte cell of a sound set, an object's vtable, an event's path (vtable slot 5; false
    // when the call faulted, empty when it gave none).
    virtual bool SoundSetCell(GameObject sound_set, size_t offset, GameObject* out) = 0;
    virtual bool ObjectVtable(GameObject object, GameObject* vtable) = 0;
    virtual bool EventPath(GameObject event, char (&out)[kEventPathChars]) = 0;
    // "geluid maken" (path, kind): false when it faulted; a null event when the game made none.
    virtual bool CreateSound(const char* path, int kind, GameObject* event) = 0;
    // "geluid spelen": plays (or stops) the event at the placement.
    virtual bool PlaySound(GameObject event, bool play, const SectorPlacement& at) = 0;
    // "geluid param" by the parameter's token (0: the event has none), "geluid param zetten".
    virtual bool FindSoundParam(GameObject event, uint64_t token, GameObject* param) = 0;
    virtual bool SetSoundParam(GameObject param, float value) = 0;
    // Stops and destroys the event (its slot 7 with 1, then slot 0 with 1).
    virtual bool DestroySound(GameObject event) = 0;
    // The player's own sound set (the actor's sound object), 0 when there is none.
    virtual GameObject OwnSoundSet() = 0;
    // Diagnostics: fmodstudio.dll's entry points, when the game has loaded it (never loaded here),
    // and one reading of an event (false: the reading faulted).
    virtual bool FindFmod(FmodEntries* out) = 0;
    virtual bool ReadEvent(GameObject event, const FmodEntries& fmod, EventReading* out) = 0;

    // The player's own horns, read on the remote pipeline's threads: guarded reads only.
    virtual bool ReadGame(uintptr_t address, void* out, size_t size) = 0;
    // The global of "game_ctrl (voor de toeter)" (looked up by the caller once), 0 when not found.
    virtual uintptr_t LookupHornControl() = 0;
    // The FMOD playback state of the horn (or air horn) event of the player's sound object; -1
    // when it cannot be read.
    virtual int OwnHornPlayback(GameObject sound_object, bool air_horn) = 0;

    // Logs the last fault in the three "[spawn] ... viel om" lines.
    virtual void ReportFault(const char* what) = 0;
};

// Wheel roll and steering of one vehicle, kept between updates.
struct WheelState {
    GameObject vehicle = 0;
    bool read = false;
    bool off = false;
    float radius = 0.52f;
    float wheelbase = 4.0f;
    bool has_previous = false;
    double previous_time = 0;
    SectorPlacement previous;
    float roll = 0;
    float steer = 0;
    int agree = 0, disagree = 0;
    int write_failures = 0;
};

// Answers the freshest pose of a player: world position (x, y, z) and rotation [w, x, y, z].
// Called with the slot lock held on the game's update thread: it must not call into the spawner.
struct PoseProvider {
    bool (*pose)(void* context, uint32_t id, double position[3], float rotation[4]) = nullptr;
    void* context = nullptr;
};

struct TrailerPose {
    float offset[3];
    float rotation[4];  // [w, x, y, z], relative to the truck
};
static_assert(sizeof(TrailerPose) == 28, "TrailerPose layout");

// A flag that the render and light-round detours may set while holding the slot lock only shared
// (several of them at once); copied like a plain bool.
class SharedFlag {
public:
    SharedFlag(bool value = false) : value_(value) {}
    SharedFlag(const SharedFlag& other) : value_(other.value_.load(std::memory_order_relaxed)) {}
    SharedFlag& operator=(const SharedFlag& other) {
        value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedFlag& operator=(bool value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> value_;
};

// One game vehicle of a slot, the truck or its trailer. Both are built, placed, published, given
// up and released along one path; what differs between the two lives in the part's kind.
enum class PartKind : uint8_t { Truck, Trailer };

struct VehiclePart {
    // Game path of the unit file; empty for a truck means a copy of the player's own truck. For
    // the trailer the file in use (a new one waits in the slot's pending file).
    char appearance[kAppearanceChars] = {};
    GameObject vehicle = 0;
    bool built = false;  // created and placed successfully
    bool placement_set = false;
    SectorPlacement placement;

    int publish_failures = 0;
    uint64_t next_publish = 0;
    SharedFlag given_up;  // also set by a draw fault

    int build_attempts = 0;
    uint64_t next_build = 0;
    int give_ups = 0;  // vehicles of this part given up so far; the rebuilds back off

    WheelState wheels;
    CollisionState collision;  // cleared whenever the vehicle is built anew
};

struct SpawnSlot {
    bool in_use = false;
    bool being_removed = false;
    // Removed because the player's file changed: its vehicles are released, never reused.
    bool stale = false;
    uint32_t id = 0;

    VehiclePart truck, trailer;

    uint32_t lights = 0;
    bool horn = false;
    uint32_t horn_counter = 0;
    bool air_horn = false;
    float rpm = 0, load = 0;
    uint64_t test_horn_until = 0, test_air_horn_until = 0;
    float steering = 0;  // the last steering value from the network, -1..1; NaN: none

    // How the trailer hangs on the truck.
    bool trailer_wanted = false;
    char pending_trailer_appearance[kAppearanceChars] = {};
    bool appearance_changed = false;
    bool relative_pose_known = false;
    bool left_standing = false;
    TrailerPose relative_pose{};

    // Sounds: the sound set, and per sound (`SoundKind`) its event, the truck's own path for it and
    // whether making or playing it failed (then it is not tried again for this slot).
    GameObject sound_set = 0;
    bool sound_refs_read = false, choice_logged = false, sound_set_failed = false;
    struct SoundEvent {
        GameObject event = 0;
        char path[kEventPathChars] = {};
        bool failed = false;
    } sounds[kSoundKinds];
    uint32_t engine_counter = 0;

    GameObject driver_vehicle = 0;
    SharedFlag driver_loaded;
    SharedFlag driver_failed;
    SharedFlag projectors_off;

    VehiclePart& Part(PartKind kind) { return kind == PartKind::Truck ? truck : trailer; }
};

// The keyboard as the spawn test's hot keys see it in one frame.
struct SpawnTestKeys {
    bool foreground = false;  // the game window has the foreground
    bool ctrl = false, shift = false, alt = false;
    bool test_key = false;  // the test key (spawntest_key) is down
};

enum class TestRequest { None, Vehicle, Lights, Horn, AirHorn };
// The request of one frame: on the key's press edge, chosen by the modifiers; nothing with Ctrl or
// without the foreground. `was_down` carries the key's state from frame to frame.
TestRequest TestKeyRequest(const SpawnTestKeys& keys, bool& was_down);
// The keyboard now, from the core's input capture; false where there is none (native builds).
bool ReadSpawnTestKeys(int test_key, SpawnTestKeys* out);

// One point of the player's own drive, for the ride-along.
struct TrailSample {
    double distance = 0;  // driven since the trail began
    SectorPlacement truck, trailer;
    bool has_trailer = false;
    float steering = 0;
};

// The spawner: one per process in the core (see `TheSpawner`), one per case in the tests.
class Collisions;

class Spawner final : public WorldView {
public:
    Spawner(GameWorld& world, const SpawnerSettings& settings);

    // Offered to the remote motion pipeline; each takes the slot lock for its whole body.
    bool RequestVehicle(uint32_t id, const char* appearance);
    void RemoveVehicle(uint32_t id, bool appearance_changed = false);
    void SetPlacement(uint32_t id, double x, double y, double z, const float rotation[4]);
    void SetLights(uint32_t id, uint32_t flags);
    void SetHorn(uint32_t id, bool held);
    void SetAirHorn(uint32_t id, bool held);
    void SetEngine(uint32_t id, float rpm, float load);
    void SetSteering(uint32_t id, float value);
    void SetTrailer(uint32_t id, const char* appearance, bool attached, const TrailerPose* pose);
    void SetPoseProvider(PoseProvider provider);

    // Hooks (idempotent; see the .cpp for the one-try rules).
    bool InstallHooks();

    // Detours: what runs after the game's own function.
    void AfterActorUpdate();
    void AfterPublish();
    void AfterRender(GameObject render_context, uint64_t view);
    void AfterLightRound(GameObject light_round);
    void BeforeActorTeardown(GameObject actor);

    // Frame step (frame thread): `paused` from the own-state copy (true without one), the copy's
    // steering value when it has one, the hot keys when the spawn test is on.
    void FrameStep(bool paused, const float* steering = nullptr, const SpawnTestKeys* keys = nullptr);
    // Stop step: every detour does nothing more from now on.
    void Unload();

    // Queries (no lock).
    bool IsWorldReady() override;
    // The world runs (no menu, no loading, no pause) and the player drives; the driving map
    // (shown or not) comes from the map views.
    bool IsWorldRunning();
    bool IsDrivingView(bool driving_map_shown) override;

    // The collision rules for the built vehicles (null: nothing collides); set before the hooks go
    // on, kept for the rest of the process.
    void SetCollisions(Collisions* collisions) { collisions_ = collisions; }
    // The player's truck is in a no-collision zone and the player drives (the zone notice).
    bool InNoCollisionZoneNotice(bool driving_map_shown);

    // The shared traffic's step, run after each actor update while the world runs (null: none).
    void SetTrafficUpdate(void (*step)()) { traffic_update_ = step; }

    // The spawn test: a request for the next update (false when the hooks cannot be set).
    bool RequestTest(TestRequest request);
    // The ride-along (switched from the tablet): the test vehicle follows the player's route.
    bool SetRideAlong(bool on);
    bool RideAlong() const { return ride_along_; }

    const SpawnerSettings& Settings() const { return settings_; }

    // Diagnostics and tests.
    SpawnSlot Slot(int index);
    int SlotsTaken();
    int TestLightIndex() const { return test_light_set_; }

private:
    Collisions* collisions_ = nullptr;

    SpawnSlot* Find(uint32_t id);
    SpawnSlot* AllocateSlot(uint32_t id, const char* appearance);
    bool Prepared();
    void SpawnUpdate();
    void SlotUpdate(SpawnSlot& slot);
    void TrailerUpdate(SpawnSlot& slot);
    // Builds the part when its next attempt is due; a failure schedules the next one.
    void BuildWhenDue(SpawnSlot& slot, PartKind kind, uint64_t now);
    bool BuildPart(SpawnSlot& slot, PartKind kind);
    bool ChooseUnit(SpawnSlot& slot, PartKind kind, GameObject* unit, const char** file);
    void PublishPart(SpawnSlot& slot, PartKind kind, uint64_t now);
    // Drops a given-up or replaced vehicle: the game may still hold it, so it is not released.
    void ForgetPart(VehiclePart& part);
    // A given-up vehicle is forgotten; from the second give-up on, the rebuild waits like a
    // failed build does, so a persistent fault cannot rebuild it every update.
    void GiveUpPart(SpawnSlot& slot, PartKind kind, uint64_t now);
    // Forgets whatever the slot still holds and empties it.
    void ResetSlot(SpawnSlot& slot);
    void DestroyAllVehicles(const char* reason);
    // Gives the game back the slot's trailer, driver and truck; the number of failed releases.
    int ReleaseVehicles(SpawnSlot& slot);
    void ClearTable(const char* reason);
    void TestStep();
    void TestBuildOrMove();
    void RideAlongStep();
    SpawnSlot* TestSlot();
    void WheelPose(GameObject vehicle, WheelState& state, const SectorPlacement& placement, uint32_t id,
                   const char* label, const float* fixed_steering, float network_steering);
    void DriverStep(SpawnSlot& slot, int index);
    // Horns and engine of one slot (spawner_sounds.cpp).
    void SoundStep(SpawnSlot& slot, uint64_t now);
    void StopSounds(SpawnSlot& slot);
    void DestroySounds(SpawnSlot& slot);
    void ReadSoundSet(SpawnSlot& slot);
    void CreateEvent(SpawnSlot& slot, SoundKind kind, const char* path);
    bool PlayEvent(SpawnSlot& slot, SoundKind kind, bool play);
    void EventDiagnostics(const char* label, GameObject event);
    bool fmod_looked_up_ = false;
    FmodEntries fmod_;
    bool own_events_read_ = false;
    void ExportOwnFiles();
    void Report();

    struct Export {
        GameObject written = 0, candidate = 0;
        uint64_t candidate_since = 0, last_attempt = 0;
        bool attempted = false;
    };
    Export truck_export_, trailer_export_;
    int report_number_ = 0;
    uint64_t next_report_ = 0;
    bool projectors_logged_ = false;

    GameWorld& world_;
    SpawnerSettings settings_;
    std::shared_mutex slot_lock_;
    SpawnSlot slots_[kSpawnSlots];
    PoseProvider provider_;

    std::mutex lookup_lock_;
    std::atomic<int> lookup_{0};  // 0 not yet, 1 found, -1 missing
    // Read by the detours on game threads without the slot lock.
    std::atomic<bool> hooks_installed_{false};
    std::atomic<bool> teardown_hooked_{false};
    bool light_round_tried_ = false;
    bool frame_hook_tried_ = false;
    uint64_t actor_since_ = 0;
    std::atomic<bool> unloading_{false};
    bool silenced_ = false;
    std::atomic<bool> paused_{true};
    std::atomic<GameObject> remembered_actor_{0};  // the actor the table was filled for
    std::atomic<void (*)()> traffic_update_{nullptr};

    std::atomic<bool> test_build_pending_{false}, test_lights_pending_{false}, test_horn_pending_{false},
        test_air_horn_pending_{false};
    int test_light_set_ = 0;
    bool test_key_was_down_ = false;
    std::atomic<bool> ride_along_{false};
    std::atomic<float> ride_steering_{0};
    std::deque<TrailSample> trail_;
    bool ride_placed_ = false;
    bool ride_trailer_ = false;

public:
    // Set once the player's own truck / trailer has been exported to its fallback file.
    std::atomic<bool> own_truck_file_written{false}, own_trailer_file_written{false};
    // Counters since start (for the periodic report).
    std::atomic<long> updates{0}, publishes{0}, publish_failures{0}, renders{0}, drawn_yes{0}, drawn_no{0},
        skipped_views{0}, light_rounds{0}, projectors{0};
};

// The spawn test's seven light sets: name and network flags.
struct TestLightSet {
    const char* name;
    uint32_t flags;
};
constexpr TestLightSet kTestLightSets[] = {
    {"uit", 0},
    {"stads- en dimlicht", 3},
    {"links knipperen", 35},
    {"rechts knipperen", 67},
    {"alarmlichten", 131},
    {"remlicht + achteruit", 27},
    {"grootlicht + zwaailicht", 775},
};

// The game itself, as the core's spawner reaches it.
std::unique_ptr<GameWorld> NewGameWorldOfTheGame();

// The core's spawner: null before the "voertuigen" row started and after it stopped.
Spawner* TheSpawner();

}  // namespace vorlan
