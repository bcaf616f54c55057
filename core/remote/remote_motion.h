// Other players as smooth motion: relayed samples from the remote ring go into a short timeline per
// player, each player is rendered a little in the past behind an adaptive jitter buffer
// (interpolated, briefly extrapolated, errors blended away), and one pose per player and game update
// goes to the vehicle spawner, which also gets the requests and removals of the players' trucks.
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "protocol/access.h"

namespace vorlan {

struct RemoteBlock;
struct RemoteSample;

// ---- Settings -----------------------------------------------------------------------------------

struct RemoteSettings {
    bool echte_trucks = false;
    bool nepspeler = false;
    bool uiterlijk = true;
    bool toeter_lezen = true;
    double delay_min = 100;
    double delay_max = 600;
    std::wstring web;
    std::filesystem::path home;

    bool On() const { return echte_trucks || nepspeler; }
};

// min into 0..2000; max lowered to 3000, raised to min.
void ClampDelayBounds(int min_ms, int max_ms, double& out_min, double& out_max);
// config.ini, section "Vorlan"; the web address and the game's home folder worked out.
RemoteSettings ReadRemoteSettings();

// ---- Timeline -----------------------------------------------------------------------------------

struct TimelineSample {
    double t = 0;             // sender's server clock, ms
    double receive_time = 0;  // local steady clock, ms
    double x = 0, y = 0, z = 0;
    double qw = 1, qx = 0, qy = 0, qz = 0;
    float speed = 0;
    uint32_t lights = 0;
    uint32_t horn = 0;
    uint32_t truck_version = 0;
    uint32_t n = 0;
    float rpm = 0;
    float throttle = 0;
    float steering = 0;  // NaN when absent
    uint32_t trailer = 0;
    uint32_t trailer_version = 0;
    float trailer_pose[7] = {0, 0, 0, 1, 0, 0, 0};  // x, y, z, w, qx, qy, qz relative to the truck
};

// A ring slot as a timeline sample, and the sender's name (at most 31 bytes).
TimelineSample SampleFromRing(const RemoteSample& slot, std::string* name);

struct RemotePose {
    double position[3] = {0, 0, 0};
    double orientation[4] = {1, 0, 0, 0};  // w, x, y, z
    uint32_t lights = 0;
    uint32_t horn = 0;
    float rpm = 0;
    float throttle = 0;
    float steering = 0;
    float speed = 0;
    bool extrapolated = false;
    uint32_t trailer = 0;
    float trailer_pose[7] = {0, 0, 0, 1, 0, 0, 0};
};

// Counters and extremes of one diagnostics period (reset after each report); the re-anchors and
// the jitter lines written are counted for the player's whole life.
struct RemotePeriodStats {
    uint32_t accepted = 0;
    uint32_t duplicate_or_old = 0;
    uint32_t too_late = 0;
    double largest_gap = 0;
    uint32_t frames = 0;
    double dt_sum = 0;
    double dt_min = 1e9;
    double dt_max = 0;
    uint32_t missed_steps = 0;
    uint32_t double_steps = 0;
    double largest_deviation = 0;
    uint32_t extrapolated_frames = 0;
    double max_lead = 0;
    double max_step = 0;
    uint32_t corrections = 0;
    double largest_correction = 0;
    double pitch_min = 1e9, pitch_max = -1e9;
    double roll_min = 1e9, roll_max = -1e9;
};

inline constexpr size_t kRemoteQueueLimit = 128;
inline constexpr double kRemoteInitialDelay = 150;

struct RemotePlayer {
    uint32_t id = 0;
    std::string name;

    RemotePose pose;
    bool pose_valid = false;
    double last_provider_evaluation = -1e18;

    std::deque<TimelineSample> queue;
    double first_seen = 0;
    bool has_receive = false;
    double last_receive = 0;
    bool has_evaluation = false;
    double last_evaluation = 0;

    bool anchored = false;
    double anchor_offset = 0;
    double target_offset = 0;
    double smoothed_offset = 0;
    std::deque<std::pair<double, double>> offset_history;  // (receive time, transit offset)
    // The nominal 20 samples per second until the first spacings are seen.
    double interval = 50;
    double jitter = 0;
    double spike = 0;
    double delay = kRemoteInitialDelay;
    double last_render_time = -1e18;

    bool previous_extrapolated = false;
    double correction[3] = {0, 0, 0};
    double previous_output[3] = {0, 0, 0};
    bool has_previous_output = false;

    RemotePeriodStats stats;
    uint32_t reanchors = 0;
    uint32_t jitter_lines = 0;
    uint32_t outside_world = 0;  // samples refused for a position outside the game world

    bool truck_requested = false;
    bool truck_ready = false;
    std::string truck_file;
    double respawn_not_before = 0;
    double next_request = 0;
    uint32_t build_wait = 0;

    uint32_t truck_version_seen = 0;
    uint32_t truck_version_requested = 0;
    uint32_t truck_version_loaded = 0;
    uint32_t truck_version_used = 0;
    bool truck_appearance_failed = false;
    uint32_t trailer_version_seen = 0;
    uint32_t trailer_version_requested = 0;
    uint32_t trailer_version_loaded = 0;
    bool trailer_shown = false;

    bool diagnostics_scheduled = false;
    double next_diagnostics = 0;
};

// A new player with its buffer delay inside the bounds.
RemotePlayer NewRemotePlayer(uint32_t id, std::string name, double now, double delay_min, double delay_max);

// Adds one relayed sample to the player's timeline (clean-up, clock anchoring, arrival statistics).
void IngestSample(RemotePlayer& player, TimelineSample sample);
// The player's pose at local time `t`, `dt` ms after the previous evaluation; false without samples.
bool EvaluatePose(RemotePlayer& player, double t, double dt, double delay_min, double delay_max, RemotePose& out);

// ---- The spawner's side -------------------------------------------------------------------------

// (player id, out position, out quaternion w x y z) -> whether a pose exists.
using RemotePoseProvider = std::function<bool(uint32_t id, double position[3], float orientation[4])>;

// What the pipeline asks of the vehicle spawner. Called outside the pipeline's lock, from the
// frame thread; the spawner calls the provider back from the game's update thread.
class VehicleSink {
public:
    virtual ~VehicleSink() = default;
    virtual bool IsWorldReady() = 0;
    // Returns whether the player's truck stands in the world.
    virtual bool RequestVehicle(uint32_t id, const std::string& appearance_file) = 0;
    // The rest do nothing unless a sink cares (tests and the benchmark watch only a few).
    // `appearance_changed`: the vehicle was built from a version of its file that is, or may be by
    // the player's return, no longer the file's.
    virtual void RemoveVehicle(uint32_t id, bool appearance_changed) {}
    virtual void SetPlacement(uint32_t id, const double position[3], const float orientation[4]) {}
    virtual void SetLights(uint32_t id, uint32_t mask) {}
    virtual void SetHorn(uint32_t id, bool on) {}
    virtual void SetAirHorn(uint32_t id, bool on) {}
    virtual void SetEngine(uint32_t id, float rpm, float throttle) {}
    virtual void SetSteering(uint32_t id, float steering) {}
    virtual void SetTrailer(uint32_t id, const std::string& appearance_file, bool shown, const float pose[7]) {}
    virtual void SetPoseProvider(RemotePoseProvider provider) {}
};

struct SpawnCommand {
    enum Kind : uint8_t { Remove = 0, Update = 1, Request = 2 };
    Kind kind = Update;
    uint32_t id = 0;
    double position[3] = {0, 0, 0};
    float orientation[4] = {1, 0, 0, 0};
    uint32_t lights = 0;
    uint32_t horn = 0;
    float rpm = 0;
    float throttle = 0;
    float steering = 0;
    bool trailer_shown = false;
    std::string trailer_file;
    float trailer_pose[7] = {0, 0, 0, 1, 0, 0, 0};
    std::string truck_file;
    bool appearance_changed = false;  // Remove: the vehicle shows an old file (or may) and is not reused
};

// ---- Appearance queues --------------------------------------------------------------------------

// Shared with the appearance thread under their own mutex.
struct AppearanceQueues {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> truck_requests;    // (id, version)
    std::vector<std::pair<uint32_t, uint32_t>> trailer_requests;  // (id, version)
    struct TruckResult {
        uint32_t id;
        uint32_t version;
        bool success;
    };
    std::vector<TruckResult> truck_results;
    std::vector<std::pair<uint32_t, uint32_t>> trailer_results;  // (id, version)
    bool stop = false;
};

// ---- The pipeline -------------------------------------------------------------------------------

class RemotePipeline {
public:
    using Clock = std::function<double()>;
    // Called in the frame and in the provider; returns the horn word to publish (bit 0 horn,
    // bit 1 air horn).
    using OwnHornStep = std::function<uint32_t(bool game_phase)>;

    RemotePipeline(VehicleSink& sink, Clock clock);

    // Logs and returns whether the pipeline runs; `block` stays owned by the caller.
    bool Start(const RemoteSettings& settings, RemoteBlock* block);
    void Frame();
    void Stop();
    bool ProvidePose(uint32_t id, double position[3], float orientation[4]);

    void SetOwnHornStep(OwnHornStep step) { own_horn_ = std::move(step); }
    AppearanceQueues& Appearance() { return appearance_; }
    bool IsOn() const { return on_; }
    bool WorldAbsent() const { return world_absent_.load(std::memory_order_relaxed); }
    const RemoteSettings& Settings() const { return settings_; }
    RemoteBlock* Block() const { return block_; }
    uint64_t RingLost() const;

    // Copies under the lock (tests and the research window).
    size_t PlayerCount();
    bool CopyPlayer(uint32_t id, RemotePlayer& out);

private:
    void Evaluate(RemotePlayer& player, double t);
    void BuildCommands(RemotePlayer& player, double t, std::vector<SpawnCommand>& out);
    void Diagnostics(RemotePlayer& player, double t);
    void RunCommands();

    VehicleSink& sink_;
    Clock clock_;
    RemoteSettings settings_;
    RemoteBlock* block_ = nullptr;
    bool on_ = false;
    bool provider_installed_ = false;
    std::atomic<bool> world_absent_{false};  // read by the appearance thread
    RingCursor cursor_;
    OwnHornStep own_horn_;

    std::mutex players_lock_;
    std::map<uint32_t, RemotePlayer> players_;
    std::vector<SpawnCommand> commands_;
    std::vector<std::pair<uint32_t, bool>> request_results_;

    AppearanceQueues appearance_;
};

// The process-wide steady clock in ms with sub-millisecond resolution (same epoch as the
// receive times the plug-in writes).
double RemoteNow();

}  // namespace vorlan
