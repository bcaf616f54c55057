// The server's time of day and weather as plain logic: the weather command and when it is sent
// again, the minute of day from the server's clock, the sky taken over and given back, and the
// dashboard's answer. The game is reached only through `WorldPort`, so every step runs natively
// against a fake. Times are milliseconds of one injected clock (the system tick count in the game).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/world/rules_logic.h"

namespace vorlan {

struct WorldRecord;

constexpr uint64_t kWorldSettleMs = 5000;
constexpr uint64_t kWeatherRepeatMs = 240000;
constexpr uint64_t kWorldAwayMs = 10000;
constexpr uint64_t kSkyUpdateMs = 250;
// Data older than this gives the sky back; a test build may shorten it, the shipped one never does.
constexpr uint64_t kWorldMaxAgeMs = 120000;

// Sky control words.
constexpr int32_t kSkyGame = 0;
constexpr int32_t kSkyOurs = 7;

// The server's minute of day at `now`: (now - received) / 60000 × scale + time, modulo 1440 and
// never negative.
double ServerMinuteOfDay(uint64_t now, uint64_t received, double time, double scale);
// What the dashboard shows: the game's own value while `dashboard_minute` is none (above 1439 as
// unsigned), else the server's minute on the game's current day.
uint32_t DashboardAnswer(int32_t dashboard_minute, uint32_t game_minutes);
// In the world for time and weather: an active, unpaused copy under 3 s old, off the origin.
bool WorldInWorld(const OwnSnapshot& own, uint64_t now);
// "g_set_weather 1 f": f forces the change at once (first command of a visit), i eases into it.
std::string WeatherCommand(int weather, bool first);

struct WorldPort {
    virtual ~WorldPort() = default;
    virtual bool ConsoleReady() = 0;
    virtual void Queue(const std::string& command) = 0;
    // The sky's pieces were found at start (time can be done at all).
    virtual bool SkyFound() = 0;
    // The sky object exists now.
    virtual bool HasSky() = 0;
    virtual bool ReadControl(int32_t& word) = 0;
    virtual bool WriteControl(int32_t word) = 0;
    // The game's set-sky-time call; false when it faulted.
    virtual bool SetTime(uint32_t minute) = 0;
    virtual bool ReadMinute(int32_t& minute) = 0;
    // Redirects the dashboard's clock call once: 0 done, 1 no page near, 2 patch refused, 3 not found.
    virtual int RedirectDashboard() = 0;
};

struct WorldLogic {
    uint64_t entered = 0;
    uint64_t left = 0;
    uint32_t seen_sequence = 0;
    int applied_weather = -2;
    uint64_t last_weather = 0;
    int applied_minute = -1;
    std::atomic<int32_t> dashboard_minute{-1};
    bool sky_ours = false;
    bool held_elsewhere = false;
    bool time_off = false;
    bool first_set_checked = false;
    bool dashboard_tried = false;
    uint64_t last_sky = 0;
    bool sky_update_done = false;
    uint64_t max_age_ms = kWorldMaxAgeMs;

    // `record` is null when no stable copy was read this frame; `sequence` is its sequence word.
    void Frame(WorldPort& port, bool in_world, const WorldRecord* record, uint32_t sequence, uint64_t now);
    void SetSkyTime(WorldPort& port, double minute);
    void ReleaseSky(WorldPort& port, const char* reason);
    void Stop(WorldPort& port);
};

}  // namespace vorlan
