// The tachograph's counting: driving and rest minutes under the European driving-time rules in the
// simple form the VDO shows (4:30 then 45 minutes' break, split 15 + 30; 9 hours a day, twice a
// week 10; a 9-hour daily rest; 56 hours a week, 90 in two weeks; a 24-hour weekly rest). Plain
// functions over a small card and a minute clock: no game, OS or drawing in here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlan {

// Counters in whole minutes; what the panel, the VDO page and the tablet clock read.
struct TachoStand {
    bool time_known = false;
    bool driving = false;
    int clock = -1;  // minutes of the day 0..1439, -1 unknown
    int rij = 0;     // driving since the last qualifying break
    int pauze = 0;   // length of the current stop
    bool deel15 = false;
    int dag = 0;  // driving since the last daily rest
    int day_limit = 540;
    int week = 0;
    int week_limit = 3360;
    int vorigeweek = 0;
    int verlengd = 0;  // days over 9 hours used this week, 0..2
    int warning_level = 0;
    std::string warning_text;
};

// Minutes are counted either on the game's clock or on the wall clock; a card holds one kind only.
enum class TachoTijd { Spel, Echt };

// The card and what the counting keeps beside it.
struct TachoCard {
    TachoStand stand;
    int64_t laatste = -1;  // minute stamp of the last update, -1 = no card yet
    TachoTijd tijd = TachoTijd::Spel;
    bool piep = true;
    uint64_t last_beep_ms = 0;
    uint64_t last_save_ms = 0;
    int previous_level = 0;
};

// Limits and thresholds (minutes).
constexpr int kRijMax = 270;
constexpr int kPauzeVol = 45;
constexpr int kDeel15 = 15;
constexpr int kDeel30 = 30;
constexpr int kDagNormaal = 540;
constexpr int kDagVerlengd = 600;
constexpr int kDagRust = 540;
constexpr int kWeekRust = 1440;
constexpr int kWeekMax = 3360;
constexpr int kTweeWekenMax = 5400;
constexpr int kWaarschuwVooraf = 15;
// A stretch longer than this between two updates is rest even while moving (sleeping in the game).
constexpr int kMaxDrivingStep = 5;
// The most one update may add to a stop, and the most any counter holds: far beyond every
// threshold, so a card that was left for years (or a doctored tacho.ini) cannot run a counter over.
constexpr int kMaxStopStep = 100000;
constexpr int kMaxCounter = 10000000;
constexpr uint64_t kBeepRepeatMs = 60000;
constexpr uint64_t kSaveEveryMs = 30000;
constexpr float kDrivingSpeed = 0.6f;  // m/s

// What TachoUpdate reads from the own-state copy.
struct TachoSnapshot {
    uint32_t version = 0;
    bool paused = false;
    float speed = 0;         // m/s
    uint32_t game_time = 0;  // minutes; 0 until the game has told it
};

// The wall clock at the update (read once per frame by the caller).
struct TachoNow {
    int64_t real_minutes = 0;  // minutes since 1601-01-01 UTC
    int local_clock = 0;       // local hour * 60 + minute
    uint64_t tick_ms = 0;      // tick count, for the beep repeat and the save interval
};

// What the caller must do after an update.
struct TachoEffects {
    int beeps = 0;  // play this many warning beeps (already 0 when the beep switch is off)
    bool save = false;
};

// Minutes since 1601-01-01 UTC from seconds since 1970-01-01 UTC.
int64_t MinutesSince1601(int64_t unix_seconds);
TachoNow ReadTachoNow();

// All counters, limits and the warning back to a fresh card; the clock stays as it is.
void ResetCard(TachoStand& stand);

// Day threshold: 540 while the day is not over 540 minutes, after that the day limit.
int DayThreshold(const TachoStand& stand);
// Limits from the extended days and the previous week.
void UpdateLimits(TachoStand& stand);
// The warning, checked week, day, break; a later check only replaces a lower level.
void UpdateWarning(TachoStand& stand);

// One update per frame. `snapshot` is null while the player's actor does not exist.
TachoEffects TachoUpdate(TachoCard& card, const TachoSnapshot* snapshot, const TachoNow& now);

// A beep request from the VDO page or the update: remembers the time and tells how many to play
// (0 with the beep switch off).
int RequestBeeps(TachoCard& card, int count, uint64_t tick_ms);

// ---- tacho.ini ---------------------------------------------------------------------------------
std::filesystem::path TachoPath();  // DataFolder()/tacho.ini
// The file's content for this card (section "tacho", decimal values, CRLF lines).
std::string FormatTachoIni(const TachoCard& card);
// Loads the card counted in `tijd` from `file`. A missing file, one counted in the other time
// mode or one without a readable `echt` leaves a fresh card; values out of range are clamped.
// The log line tells what was loaded.
void LoadTachoCard(const std::filesystem::path& file, TachoCard& card);
// Writes the card through a temporary file moved over the old one; false (old card kept) on failure.
bool SaveTachoCard(const std::filesystem::path& file, const TachoCard& card);

// "%d:%02d" (hours:minutes), negative values as 0:00.
std::string FormatMinutes(int minutes);

}  // namespace vorlan
