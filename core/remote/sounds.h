// Horns and engine sound of other players' trucks, and the player's own horns: what the spawner's
// sound step and the remote pipeline's horn word need that is not a slot of the spawner. The rules
// are plain functions and one small class over the spawner's `GameWorld`, so they run against the
// recording fake world in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vorlan {

class GameWorld;
class Spawner;
using GameObject = uintptr_t;

// A name as the game keeps it in 64 bits: each character's place in "\0 0-9 a-z _" (38 signs),
// the first character lowest. Sound parameters and input couplings are looked up by these.
constexpr uint64_t GameToken(std::string_view name) {
    uint64_t token = 0, weight = 1;
    for (char c : name) {
        uint64_t sign = 0;
        if (c >= '0' && c <= '9')
            sign = 1 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            sign = 11 + static_cast<uint64_t>(c - 'a');
        else if (c == '_')
            sign = 37;
        token += sign * weight;
        weight *= 38;
    }
    return token;
}
static_assert(GameToken("rpm") == 34228 && GameToken("load") == 785064, "the game's sound parameter names");

// The engine event's parameters: rpm, load (clamped to 0..1), brake (0) and turbo (the load).
inline constexpr uint64_t kEngineRpmToken = GameToken("rpm"), kEngineLoadToken = GameToken("load"),
                          kEngineBrakeToken = GameToken("brake"), kEngineTurboToken = GameToken("turbo");
static_assert(kEngineBrakeToken == 32446312 && kEngineTurboToken == 52828504);

// The three sounds of a vehicle, in the order of the slot's event table.
enum class SoundKind : uint8_t { Horn, AirHorn, Engine, None };
inline constexpr int kSoundKinds = 3;

// What a sound set's event path is: an air horn ("air_horn", "airhorn"), else a horn ("horn"),
// else an engine ("engine" without "brake", "start" or "stop"), else none of the three.
SoundKind ClassifySoundPath(std::string_view path);

inline constexpr size_t kEventPathChars = 160;  // 159 characters and the terminator

// The truck's own event paths found in its sound set (empty when it has none of that kind), and
// the event objects they belong to.
struct SoundSetScan {
    int events = 0;  // cells that are events
    char paths[kSoundKinds][kEventPathChars] = {};
    GameObject events_of[kSoundKinds] = {};
};
// Walks the sound set's cells through the game world; `id` names the vehicle in the log lines
// (none for the player's own sound set, which is scanned quietly).
SoundSetScan ScanSoundSet(GameWorld& world, GameObject sound_set, const uint32_t* id);

// The diagnostic entry points of fmodstudio.dll, found in the process (never loaded by us).
struct FmodEntries {
    uintptr_t playback_state = 0, volume = 0, attributes_3d = 0, description = 0, path = 0, is_3d = 0,
              min_max_distance = 0;
};

// One reading of a sound event: the game's wrapper, then its FMOD event instance (what could be
// asked: each FMOD call is skipped when its entry point is missing).
struct EventReading {
    GameObject instance = 0;
    int kind = 0, state = 0;
    float volume = 0, pitch = 0;
    int fmod_state = -1, fmod_result = -1;
    float fmod_volume = 0, final_volume = 0;
    int is_3d = 0;
    float min_distance = 0, max_distance = 0;
    float position[3] = {};
    char path[128] = {};
};
std::string FormatEventReading(const char* label, const EventReading& reading);

// The player's own horns, published to the others as the horn word (bit 0 horn, bit 1 air horn).
// One per process in the core; its step runs on the frame thread and the game's update thread.
class OwnHorns {
public:
    OwnHorns(GameWorld& world, Spawner& spawner) : world_(world), spawner_(spawner) {}

    // Reads the player's horn and air horn; false while the spawner's lookups are missing, there
    // is no player's actor, or nothing of the horns could be read.
    bool ReadOwnHorns(bool* horn, bool* air_horn);
    // The step of the draw loop ("tekenlus") or the game phase ("spelfase"); returns the horn word:
    // a press counts for at least 150 ms.
    uint32_t Step(const char* label);

    static constexpr uint64_t kHoldMs = 150;
    static constexpr int kLogLines = 40;

private:
    bool ReadLocked(bool* horn, bool* air_horn);

    GameWorld& world_;
    Spawner& spawner_;
    std::mutex mutex_;  // the two threads' steps
    uint64_t horn_until_ = 0, air_horn_until_ = 0;
    bool control_looked_up_ = false;
    uintptr_t control_global_ = 0;
    bool has_pair_ = false;
    uint32_t pair_[2] = {};
    int state_lines_ = 0;
    int raw_lines_ = 0;
    bool has_raw_ = false;
    int raw_[8] = {};
    GameObject reported_actor_ = 0;
};

// The core's own horns: null before the "voertuigen" row started and after it stopped.
OwnHorns* TheOwnHorns();

}  // namespace vorlan
