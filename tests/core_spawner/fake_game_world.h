// A game world that only records: every operation the spawner asks for lands in `ops`, and each
// kind of operation can be made to fail (or to fault for real inside a guarded call) on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/remote/spawner.h"

namespace vorlan::test {

enum class Op {
    WriteWheels,
    LoadDriver,
    UpdateDriver,
    UnloadDriver,
    DrawDriver,
    DrawProjector,
    Export,
    Create,
    Initialise,
    HoldPlace,
    PlaceTrailer,
    LightMask,
    UpdateModels,
    Publish,
    Draw,
    Release,
    Forget,
    LoadUnit,
    RegisterTraffic,
    BuildSoundSet,
    DestroySoundSet,
    CreateSound,
    PlaySound,
    SetSoundParam,
    DestroySound,
    ReadEvent
};

struct Recorded {
    Op op;
    GameObject object = 0;
    SectorPlacement placement{};
    uint32_t value = 0;
    std::string text;
    uint64_t token = 0;
    float number = 0;
};

class FakeGameWorld final : public GameWorld {
public:
    // Knobs.
    bool lookup_found = true;
    HookInstall hooks = HookInstall::Installed;
    int engine_code = 0;
    bool teardown_hook_works = true;
    int light_round = 1;
    uint64_t now = 1000;
    bool control_readable = true;
    uint32_t run_word = 0;
    GameObject actor = 0xA000;
    bool own_truck_complete = true;
    SectorPlacement own_placement{};
    bool own_trailer = false;
    SectorPlacement own_trailer_placement{};
    bool unit_system = true;
    std::set<std::string> unusable_files;  // AppearanceUsable answers false for these
    // When set, AppearanceUsable asks it (an end-to-end run hands it the real check).
    std::function<bool(uint32_t id, const char* file, bool trailer)> appearance_check;
    int32_t unit_header = -1;
    int create_failures = 0;             // the next n creations fail
    bool create_faults = false;          // creations fault for real inside a guarded call
    std::set<GameObject> publish_fails;  // publish faults for these vehicles
    std::set<GameObject> draw_fails;
    std::map<GameObject, uint32_t> busy;
    WheelTables wheel_tables;  // roll_count 0 and steer_count 0: the vehicle has none
    double seconds = 100.0;
    bool driver_available = true;
    GameObject driver_model = 0xD00;
    uint64_t light_round_flags = 0;
    bool projector_faults = false;
    GameObject own_truck_data = 0, own_trailer_data = 0;
    bool export_fails = false;
    // As the game adapter: each live vehicle holds one of a fixed number of cells, which only a
    // release or forgetting it frees; without a free cell a creation fails.
    size_t cell_count = 2 * 32 + 2;
    int initialise_failures = 0;  // the next n initialisations fail

    // Sounds. Every vehicle's sound set holds, at these offsets, events with these paths (an
    // offset holding "" is an event without a path); `sound_set_reference` false leaves the
    // reference cell empty. Events share one vtable; `foreign_cells` point at other objects.
    std::map<size_t, std::string> sound_set_events;
    std::set<size_t> foreign_cells;
    bool sound_set_reference = true;
    bool sound_set_fails = false;          // building faults
    std::set<std::string> create_refused;  // "geluid maken" answers null for these paths
    std::set<std::string> play_faults;     // "geluid spelen" faults for events of these paths
    std::set<uint64_t> missing_params;     // "geluid param" finds none for these tokens
    bool fmod_loaded = false;
    // The player's own horns: game memory as the reads see it (address -> bytes).
    std::map<uintptr_t, std::vector<uint8_t>> memory;
    uintptr_t horn_control = 0;  // the global of "game_ctrl (voor de toeter)"; 0: not found
    int own_horn_playback[2] = {-1, -1};
    GameObject own_sound_set = 0;
    void Poke(uintptr_t address, const void* bytes, size_t n);
    template <class T>
    void Poke(uintptr_t address, T value) {
        Poke(address, &value, sizeof value);
    }
    // The event made from a path (0: none), and whether it plays right now.
    GameObject EventOf(const std::string& path) const;
    bool Playing(GameObject event) const;
    std::map<GameObject, std::string> event_paths;  // every event made, with its path
    std::map<GameObject, bool> playing;             // the last play (true) or stop (false) per event

    // What happened.
    std::vector<Recorded> ops;
    std::vector<std::string> faults;
    std::vector<uint64_t> create_times;  // every creation attempt
    int lookups = 0;
    int hook_installs = 0;
    int teardown_hooks = 0;
    std::set<GameObject> alive;  // created and not released
    std::set<GameObject> cells;  // created and neither released nor forgotten

    int Count(Op op, GameObject object = 0) const;
    const Recorded* Last(Op op, GameObject object = 0) const;
    void ClearOps() { ops.clear(); }

    bool Lookup() override;
    HookInstall InstallHooks(int* code) override;
    bool HookActorTeardown(GameObject actor, uint64_t* rva) override;
    int HookLightRound() override { return light_round; }
    uint64_t NowMs() override { return now; }
    bool RunWord(uint32_t* out) override;
    GameObject PlayerActor() override { return actor; }
    bool OwnTruckComplete() override { return own_truck_complete; }
    GameObject OwnTruckUnit() override { return 0x0517; }
    bool OwnTruckPlacement(SectorPlacement* out) override;
    bool OwnTrailerPlacement(SectorPlacement* out) override;
    bool UnitSystem(int* mode) override;
    bool AppearanceUsable(uint32_t id, const char* file, bool trailer) override;
    bool LoadUnit(const char* file, bool trailer, GameObject* unit, int32_t* header) override;
    bool CreateVehicle(bool trailer, GameObject* vehicle) override;
    bool InitialiseVehicle(GameObject vehicle, GameObject unit, bool trailer) override;
    bool RegisterTraffic(GameObject vehicle) override;
    bool Release(GameObject vehicle) override;
    void ForgetVehicle(GameObject vehicle) override;
    bool BusyState(GameObject vehicle, uint32_t* out) override;
    bool HoldPlace(GameObject vehicle, const SectorPlacement& placement) override;
    bool PlaceTrailer(GameObject vehicle, const SectorPlacement& placement) override;
    bool SetLightMask(GameObject vehicle, uint32_t mask) override;
    bool UpdateModels(GameObject vehicle) override;
    bool Publish(GameObject vehicle) override;
    bool Draw(GameObject vehicle, GameObject context, bool lights_on, bool* drawn) override;
    bool CurrentPlacement(GameObject vehicle, SectorPlacement* out, int* source_kind) override;
    bool ReadWheelTables(GameObject vehicle, WheelTables* out) override;
    bool WriteWheels(GameObject vehicle, float roll, float steer) override;
    double Seconds() override { return seconds; }
    bool DriverAvailable() override { return driver_available; }
    bool LoadDriver(int slot, GameObject vehicle, GameObject* model, uint32_t* flag) override;
    bool UpdateDriver(int slot) override;
    bool UnloadDriver(int slot) override;
    bool DrawDriver(int slot, GameObject render_context) override;
    bool LightRoundFlags(GameObject light_round, uint64_t* flags) override;
    bool ProjectorRecords(GameObject vehicle, uint32_t masks[4], uint32_t textures[4]) override;
    bool DrawProjector(GameObject vehicle, int record, GameObject light_round) override;
    GameObject OwnTruckData() override { return own_truck_data; }
    GameObject OwnTrailerData() override { return own_trailer_data; }
    bool ExportUnit(GameObject data, const char* path) override;
    void ReportFault(const char* what) override;
    bool BuildSoundSet(int slot, GameObject vehicle, GameObject* sound_set) override;
    void DestroySoundSet(int slot, GameObject sound_set) override;
    bool SoundSetCell(GameObject sound_set, size_t offset, GameObject* out) override;
    bool ObjectVtable(GameObject object, GameObject* vtable) override;
    bool EventPath(GameObject event, char (&out)[kEventPathChars]) override;
    bool CreateSound(const char* path, int kind, GameObject* event) override;
    bool PlaySound(GameObject event, bool play, const SectorPlacement& at) override;
    bool FindSoundParam(GameObject event, uint64_t token, GameObject* param) override;
    bool SetSoundParam(GameObject param, float value) override;
    bool DestroySound(GameObject event) override;
    GameObject OwnSoundSet() override { return own_sound_set; }
    bool FindFmod(FmodEntries* out) override;
    bool ReadEvent(GameObject event, const FmodEntries& fmod, EventReading* out) override;
    bool ReadGame(uintptr_t address, void* out, size_t size) override;
    uintptr_t LookupHornControl() override { return horn_control; }
    int OwnHornPlayback(GameObject, bool air_horn) override { return own_horn_playback[air_horn ? 1 : 0]; }

    // The last wheel angles written per vehicle: roll, steer.
    std::map<GameObject, std::pair<float, float>> wheels;

private:
    // The render and light-round detours call in under the shared slot lock, side by side.
    mutable std::recursive_mutex mutex_;
    GameObject next_ = 0x10000;
    GameObject next_event_ = 0xE0000;
    std::map<GameObject, GameObject> sound_sets_;          // sound set -> its vehicle
    std::map<GameObject, std::string> set_paths_;          // objects in sound sets -> their paths
    std::vector<std::pair<GameObject, uint64_t>> params_;  // parameter - 1 -> (event, token)
};

}  // namespace vorlan::test
