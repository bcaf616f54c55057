// The objects behind game_rules.S, laid out as the game build the core supports has them: the
// limiter owner and the truck's limiter, the game state the own-limiter check reads, the sky owner
// with its function table and the sky, and the console window. The frame prints what the core
// changed in them, so that the tests can follow it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <windows.h>

#include "tools/standin/game_rules.h"

namespace {

// Offsets as game_rules.S uses them.
constexpr size_t kLimiterObject = 0x1A0;
constexpr size_t kLimiterSpeed = 0x7C0;
constexpr size_t kLimiterSwitch = 0x7C4;
constexpr size_t kSkyPointer = 0x2A8;
constexpr size_t kSkyControl = 0x1C0;
constexpr size_t kSkyMinute = 0x1C8;
constexpr size_t kClockSlot = 0x40;
constexpr size_t kWindowMode = 0x28;

alignas(16) unsigned char g_limiter_owner[0x200];
alignas(16) unsigned char g_limiter[0x800];
alignas(16) unsigned char g_other_limiter[0x800];  // another truck's, after --swap-at
alignas(16) unsigned char g_limiter_state[0x80];
alignas(16) unsigned char g_limiter_state_a[0x80];
alignas(16) unsigned char g_limiter_state_b[0x80];
alignas(16) unsigned char g_sky_owner[0x300];
alignas(16) unsigned char g_sky[0x200];
alignas(16) unsigned char g_other_sky[0x200];  // the sky made anew, 3 s after --swap-at
alignas(16) unsigned char g_console_window[0x100];
void* g_clock_table[16];

uint32_t g_game_minutes = 0;

// The two calls the core redirects, as built: the console window's at +39 of its sequence, the
// dashboard's at +10 of its own. Found by their first bytes behind the functions' prologues.
struct CallCopy {
    const unsigned char* at = nullptr;
    unsigned char bytes[6] = {};
};
CallCopy g_console_call, g_dashboard_call;

template <class T>
void Put(unsigned char* object, size_t offset, T value) {
    std::memcpy(object + offset, &value, sizeof value);
}
template <class T>
T Get(const unsigned char* object, size_t offset) {
    T value;
    std::memcpy(&value, object + offset, sizeof value);
    return value;
}

// The sky owner's function that the dashboard asks: the game's time in minutes.
uint32_t GameMinutes(void*) { return g_game_minutes; }

struct Seen {
    const unsigned char* limiter = nullptr;
    const unsigned char* sky = nullptr;
    int swap_stage = 0;
    float speed = -1;
    int on = -1;
    int32_t control = -1;
    int32_t minute = -1;
    uint32_t game_minute = UINT32_MAX;
    size_t typed = 0;
} g_seen;

// The sequence that begins with `first` within the function's first 64 bytes, plus `offset`.
const unsigned char* FindAfter(const unsigned char* function, std::initializer_list<unsigned char> first,
                               size_t offset) {
    for (size_t i = 0; i < 64; ++i)
        if (std::memcmp(function + i, first.begin(), first.size()) == 0) return function + i + offset;
    return nullptr;
}

}  // namespace

extern "C" {
void* vorlan_standin_limiter_owner_pointer = g_limiter_owner;
void* vorlan_standin_limiter_game_pointer = g_limiter_state;
unsigned char vorlan_standin_limiter_game[16];
void* vorlan_standin_sky_owner_pointer = g_sky_owner;
const char* vorlan_standin_console_cell = "";
unsigned char vorlan_standin_console_scratch[64];
void vorlan_standin_console_window(void* window);
uint32_t vorlan_standin_dashboard_clock();
}

namespace vorlan::standin {

void OpenGameRules(const RulesOptions& o) {
    void* limiter = g_limiter;
    Put(g_limiter_owner, kLimiterObject, limiter);
    Put(g_limiter, 8, static_cast<int32_t>(INT32_MIN | 1));  // the object is live: top bit set
    Put(g_limiter, kLimiterSpeed, o.own_limiter_kmh);
    Put(g_limiter, kLimiterSwitch, o.own_limiter_on);
    // The game state the own-limiter check walks: driving (8), the truck's part (5), no override (0).
    g_limiter_state[0xB] = 8;
    void* a = g_limiter_state_a;
    void* b = g_limiter_state_b;
    Put(g_limiter_state, 0x10, a);
    Put(g_limiter_state, 0x70, b);
    g_limiter_state_a[0x40] = 5;
    g_limiter_state_b[0x44] = 0;

    for (void*& f : g_clock_table) f = nullptr;
    g_clock_table[kClockSlot / 8] = reinterpret_cast<void*>(&GameMinutes);
    void* table = g_clock_table;
    Put(g_sky_owner, 0, table);
    void* sky = g_sky;
    Put(g_sky_owner, kSkyPointer, sky);
    Put(g_sky, kSkyControl, static_cast<int32_t>(0));
    Put(g_sky, kSkyMinute, static_cast<int32_t>(o.game_clock % 1440));
    std::memcpy(g_other_sky, g_sky, sizeof g_sky);
    // Another truck: its own limiter at 80 km/h, switched off.
    Put(g_other_limiter, 8, static_cast<int32_t>(INT32_MIN | 1));
    Put(g_other_limiter, kLimiterSpeed, 80.0f);
    Put(g_other_limiter, kLimiterSwitch, static_cast<uint8_t>(0));

    Put(g_console_window, kWindowMode, static_cast<int32_t>(-1));

    g_console_call.at =
        FindAfter(reinterpret_cast<const unsigned char*>(&vorlan_standin_console_window), {0x4C, 0x8D, 0x05}, 39);
    g_dashboard_call.at =
        FindAfter(reinterpret_cast<const unsigned char*>(&vorlan_standin_dashboard_clock), {0x48, 0x8B, 0x0D}, 10);
    for (CallCopy* c : {&g_console_call, &g_dashboard_call})
        if (c->at) std::memcpy(c->bytes, c->at, sizeof c->bytes);
}

void PrintGameRulesCode() {
    auto state = [](const CallCopy& c) {
        return c.at && std::memcmp(c.bytes, c.at, sizeof c.bytes) == 0 ? "as built" : "changed";
    };
    std::printf("[standin] console call %s, dashboard call %s\n", state(g_console_call), state(g_dashboard_call));
    std::fflush(stdout);
}

void RunGameRulesFrame(const RulesOptions& o, double script_s, uint32_t game_minutes) {
    g_game_minutes = game_minutes;
    if (o.kill_at_s >= 0 && script_s >= o.kill_at_s) {
        std::printf("[standin] killed at %.2f s\n", script_s);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    while (script_s >= 0 && g_seen.typed < o.typed.size() && o.typed[g_seen.typed].at_s <= script_s) {
        const std::string& text = o.typed[g_seen.typed++].text;
        std::printf("[standin] console window: typed %s\n", text.c_str());
        std::fflush(stdout);
        vorlan_standin_console_cell = text.c_str();
        vorlan_standin_console_window(g_console_window);
        vorlan_standin_console_cell = "";
    }
    if (o.swap_at_s >= 0 && g_seen.swap_stage == 0 && script_s >= o.swap_at_s) {
        g_seen.swap_stage = 1;
        void* other = g_other_limiter;
        Put(g_limiter_owner, kLimiterObject, other);
        Put(g_sky_owner, kSkyPointer, static_cast<void*>(nullptr));
        std::printf("[standin] another truck, and no sky, at %.2f s\n", script_s);
        std::fflush(stdout);
    }
    if (g_seen.swap_stage == 1 && script_s >= o.swap_at_s + 3) {
        g_seen.swap_stage = 2;
        void* sky = g_other_sky;
        Put(g_sky_owner, kSkyPointer, sky);
        std::printf("[standin] the sky is back as another object at %.2f s\n", script_s);
        std::fflush(stdout);
    }
    const unsigned char* limiter = g_seen.swap_stage > 0 ? g_other_limiter : g_limiter;
    const float speed = Get<float>(limiter, kLimiterSpeed);
    const int on = limiter[kLimiterSwitch];
    if (limiter != g_seen.limiter || speed != g_seen.speed || on != g_seen.on) {
        g_seen.limiter = limiter;
        g_seen.speed = speed;
        g_seen.on = on;
        std::printf("[standin] limiter %.0f switch %d\n", speed, on);
        std::fflush(stdout);
    }
    const unsigned char* sky = g_seen.swap_stage == 1 ? nullptr : g_seen.swap_stage == 2 ? g_other_sky : g_sky;
    const auto control = sky ? Get<int32_t>(sky, kSkyControl) : -1;
    const auto minute = sky ? Get<int32_t>(sky, kSkyMinute) : -1;
    if (sky != g_seen.sky || control != g_seen.control || minute != g_seen.minute) {
        g_seen.sky = sky;
        g_seen.control = control;
        g_seen.minute = minute;
        std::printf("[standin] sky minute %d control %d\n", minute, control);
        std::fflush(stdout);
    }
    if (game_minutes != g_seen.game_minute) {
        g_seen.game_minute = game_minutes;
        const uint32_t shown = vorlan_standin_dashboard_clock();
        std::printf("[standin] dashboard minute %u (%02u:%02u, game %u)\n", shown, shown % 1440 / 60, shown % 60,
                    game_minutes);
        std::fflush(stdout);
    }
}

}  // namespace vorlan::standin
