// The server's rules as plain logic: which typed console lines are cheats, which keys the player
// bound to the menu and pause, the speed limiter written over the player's own, the traffic
// density with the player's own value kept aside, and the pause/menu hysteresis. The game is
// reached only through the small ports below, so that every rule runs natively against a fake.
// Times are milliseconds of one injected clock (the system tick count in the game).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/guard.h"

namespace vorlan {

struct RulesRecord;
struct StateBlock;

// How long a notice stays, and how old rules may be before they count as gone.
constexpr uint64_t kRulesNoticeMs = 3500;
constexpr uint64_t kRulesMaxAgeMs = 120000;

// ---- Rules record ------------------------------------------------------------------------------
// Whether a stable copy (`sequence` even and non-zero) of the rules is in force at `now`.
bool RulesActive(const RulesRecord& rules, uint32_t sequence, uint32_t connection_state, uint64_t now,
                 uint64_t max_age_ms = kRulesMaxAgeMs);
// The density as logged: (code - 1) / 10, or -1 when the code is no density.
double DensityOfCode(int32_t code);

// ---- Console -----------------------------------------------------------------------------------
constexpr size_t kConsoleWordMax = 39;
// The first command word of `line` (commands split at ';') that the rule refuses, lower case and
// cut to 39 characters; empty when every command may run.
std::string RefusedConsoleWord(std::string_view line);
bool IsRefusedConsoleWord(std::string_view lower_word);

// What the console window's call reaches while it runs through the filter. The game's console
// function takes a cell holding the text pointer and an integer.
using GameConsoleFunction = int64_t(VORLAN_GAME_ABI*)(const char** cell, int64_t mode);
struct ConsoleFilterState {
    std::atomic<bool> rule_on{false};
    std::atomic<uint32_t> refusals{0};
    mutable std::shared_mutex word_lock;
    std::string refused_word;  // under word_lock
    std::atomic<GameConsoleFunction> game{nullptr};
};
// The filter's body: 0 for a refused line (nothing of it runs), else what the game's function
// returns (0 when there is none).
int64_t FilterConsoleLine(ConsoleFilterState& state, const char** cell, int64_t mode);
std::string RefusedWordShown(const ConsoleFilterState& state);

// ---- Pause and menu keys -----------------------------------------------------------------------
struct KeyName {
    const char* name;
    uint8_t dik;
};
// The game's 89 keyboard key names with their DirectInput codes.
std::span<const KeyName> KeyNames();
// -1 when the name is not one of them.
int KeyCodeOfName(std::string_view name);
// The actions whose keys are withheld while driving.
std::span<const char* const> PauseMenuActions();
// Adds every keyboard key bound to one of those actions in one controls.sii text, each once.
void AddBoundKeys(std::string_view controls_text, std::vector<uint8_t>& codes);
// Escape and Pause, then the keys bound in each text.
std::vector<uint8_t> PauseMenuKeys(std::span<const std::string> controls_texts);
// Files larger than this are no controls.sii of the game and are skipped.
constexpr uint64_t kControlsFileMax = 4u << 20;

// The hysteresis: blocking starts at 5 km/h and ends below 2 km/h or when driving ends.
bool PauseBlockWanted(bool blocking, bool rule_on, bool driving, float kmh);

struct KeyPort {
    virtual ~KeyPort() = default;
    virtual std::vector<uint8_t> BuildKeys() = 0;
    virtual void Withhold(uint8_t dik, bool on) = 0;
    virtual int WithheldPresses() = 0;
};

struct PauseMenuBlock {
    std::vector<uint8_t> keys;
    bool keys_built = false;
    bool blocking = false;
    int last_presses = 0;
    uint64_t notice_until = 0;

    void Step(KeyPort& port, bool rule_on, bool driving, float kmh, uint64_t now);
    void Release(KeyPort& port);
};

// ---- Speed limiter -----------------------------------------------------------------------------
struct LimiterPort {
    virtual ~LimiterPort() = default;
    virtual bool Found() = 0;
    // The limiter object of the player's truck now, 0 when there is none.
    virtual uintptr_t Object() = 0;
    virtual bool Read(uintptr_t object, float& speed, uint8_t& on) = 0;
    virtual bool Write(uintptr_t object, float speed, uint8_t on) = 0;
    // Whether the player's own limiter is switched on (the game's own answer).
    virtual bool OwnActive() = 0;
};

struct LimiterRule {
    bool applied = false;
    uintptr_t object = 0;
    float own_speed = 0;
    uint8_t own_on = 0;
    bool own_active = false;
    float last_written = 0;
    int displayed = 0;
    uint64_t notice_until = 0;

    void Step(LimiterPort& port, int limit, bool in_world, uint64_t now);
    // The player's own values back, when the game still holds what was written.
    void GiveBack(LimiterPort& port);
};

// ---- Traffic density ---------------------------------------------------------------------------
constexpr size_t kTrafficTextMax = 15;
// Digits and dots, 1 to 15 characters.
bool IsTrafficText(std::string_view text);
// The player's own g_traffic from the text of config.cfg: the last `uset g_traffic "…"` line, "1"
// when there is none or its value is no density.
std::string OwnTrafficOfCfg(std::string_view cfg_text);
// "g_traffic 2" or "g_traffic 0.5" for a density code 1..101.
std::string TrafficCommand(int code);

struct TrafficPort {
    virtual ~TrafficPort() = default;
    virtual bool ConsoleReady() = 0;
    virtual void Run(const std::string& command) = 0;
    virtual std::string ReadOwn() = 0;  // from config.cfg
    virtual void SaveOwn(const std::string& text) = 0;
    virtual void ClearOwn() = 0;
};

struct TrafficRule {
    int applied = -1;
    bool was_in_world = false;
    uint64_t in_since = 0;
    uint64_t out_since = 0;
    std::string own = "1";
    bool own_saved = false;

    // A value saved by an earlier run (config.ini); false when it is none.
    bool Recover(std::string_view saved);
    void Step(TrafficPort& port, int code, bool in_world, uint64_t now);
};

// ---- One frame of all rules --------------------------------------------------------------------
struct RulesPorts {
    LimiterPort* limiter = nullptr;
    TrafficPort* traffic = nullptr;
    KeyPort* keys = nullptr;
    // Installs the console filter once; true while it is in place.
    bool (*install_console_filter)() = nullptr;
};

// What the frame knows about the player's truck (the own-state copy).
struct OwnSnapshot {
    bool exists = false;
    bool active = false;
    bool paused = false;
    uint64_t write_time = 0;
    double x = 0, z = 0;
    float speed = 0;  // m/s
};
// The frame's own-state copy (null: none).
OwnSnapshot OwnSnapshotOf(const StateBlock* state);
bool RulesInWorld(const OwnSnapshot& own, uint64_t now);
bool RulesDriving(const OwnSnapshot& own, uint64_t now);

struct RulesInput {
    bool have_rules = false;  // a stable copy was read
    uint32_t sequence = 0;
    const RulesRecord* rules = nullptr;
    uint32_t connection_state = 0;
    bool admin = false;
    bool shared_traffic = false;
    OwnSnapshot own;
};

struct RulesLogic {
    ConsoleFilterState console;
    bool console_installed = false;
    bool console_tried = false;
    bool console_logged_on = false;
    uint32_t seen_refusals = 0;
    uint64_t console_notice_until = 0;
    uint32_t logged_sequence = 0;
    bool shared_traffic_on = false;
    LimiterRule limiter;
    TrafficRule traffic;
    PauseMenuBlock pause;
    // A test build may shorten it; the shipped one never does.
    uint64_t max_age_ms = kRulesMaxAgeMs;

    void Frame(const RulesPorts& ports, const RulesInput& input, uint64_t now);
    // The core stops: the limiter and the keys back, the filter passes every line.
    void Stop(const RulesPorts& ports);
};

}  // namespace vorlan
