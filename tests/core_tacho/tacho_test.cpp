// The tachograph's counting, replayed minute by minute over scripted driving days: after each
// stretch of a script the counters, the warning and the beeps must be what the rules say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/tacho/tacho_logic.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

// One stretch of a script. Drive and Stop advance one minute per update; Sleep and Rush are one
// update that jumps many minutes at once (standing still, or apparently still moving). Paused
// advances minute by minute at speed with the game paused. Back is one update with the clocks set
// back that many minutes (another profile). Wait is that many updates at speed while the game
// reports no time yet (its clock stands, the wall clock runs on).
enum class Doing { Drive, Stop, Sleep, Rush, Paused, Back, Wait };

struct Expect {
    std::optional<int> rij, pauze, dag, week, vorigeweek, verlengd, day_limit, week_limit, beeps, clock;
    std::optional<bool> deel15, driving;
    const char* warning = nullptr;  // nullptr: not checked; "" no warning
};

struct Stretch {
    Doing doing;
    int minutes;
    Expect expect;
};

struct Script {
    const char* name;
    std::vector<Stretch> stretches;
    TachoTijd tijd = TachoTijd::Spel;
};

std::vector<Stretch> operator+(std::vector<Stretch> a, const std::vector<Stretch>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A working day of 8 hours in two halves, followed by an 11-hour night's sleep.
std::vector<Stretch> Days(int count) {
    std::vector<Stretch> days;
    for (int i = 0; i < count; ++i)
        days = days +
               std::vector<Stretch>{{Doing::Drive, 240}, {Doing::Stop, 45}, {Doing::Drive, 240}, {Doing::Sleep, 660}};
    return days;
}

// Three days over 9 hours in one week: 10-hour days use the two extensions, the third is held to 9.
std::vector<Stretch> LongDay(std::optional<int> verlengd_after, std::optional<int> day_limit) {
    return {{Doing::Drive, 240},
            {Doing::Stop, 45},
            {Doing::Drive, 240},
            {Doing::Stop, 45},
            {Doing::Drive, 60, {.dag = 540, .day_limit = day_limit, .warning = "DAGRUST NEMEN!"}},
            {Doing::Drive, 1, {.dag = 541}},
            {Doing::Sleep, 660, {.dag = 0, .verlengd = verlengd_after}}};
}

// How one update of a replay differs from plain driving or standing.
struct How {
    bool paused = false;
    bool game_time_unknown = false;
};

class Replay {
public:
    explicit Replay(TachoTijd tijd) {
        card_.tijd = tijd;
        // The first update only stamps the card.
        Update(false, 0);
    }

    // Runs one stretch; returns the beeps it asked for.
    int Run(const Stretch& stretch) {
        int beeps = 0;
        switch (stretch.doing) {
            case Doing::Drive:
            case Doing::Stop:
                for (int i = 0; i < stretch.minutes; ++i) beeps += Update(stretch.doing == Doing::Drive, 1);
                break;
            case Doing::Sleep:
            case Doing::Rush:
                beeps += Update(stretch.doing == Doing::Rush, stretch.minutes);
                break;
            case Doing::Paused:
                for (int i = 0; i < stretch.minutes; ++i) beeps += Update(true, 1, {.paused = true});
                break;
            case Doing::Back:
                beeps += Update(true, -stretch.minutes);
                break;
            case Doing::Wait:
                for (int i = 0; i < stretch.minutes; ++i) beeps += Update(true, 1, {.game_time_unknown = true});
                break;
        }
        return beeps;
    }

    int Update(bool moving, int minutes, How how = {}) {
        if (!how.game_time_unknown) game_minute_ += minutes;
        now_.real_minutes += minutes;
        now_.local_clock = ((now_.local_clock + minutes) % 1440 + 1440) % 1440;
        now_.tick_ms += static_cast<uint64_t>(std::abs(minutes)) * 60000;
        bool game_time = card_.tijd == TachoTijd::Spel && !how.game_time_unknown;
        TachoSnapshot snapshot{.version = 4,
                               .paused = how.paused,
                               .speed = moving ? 22.0f : 0.0f,
                               .game_time = game_time ? game_minute_ : 0};
        return TachoUpdate(card_, &snapshot, now_).beeps;
    }

    const TachoCard& Card() const { return card_; }

private:
    TachoCard card_;
    uint32_t game_minute_ = 3 * 1440 + 6 * 60;  // day 3, 06:00 game time
    TachoNow now_{.real_minutes = 222000000, .local_clock = 7 * 60, .tick_ms = 1000000};
};

void Check(const Script& script, size_t index, const TachoStand& s, int beeps) {
    const Expect& e = script.stretches[index].expect;
    SCOPED_TRACE(std::string(script.name) + ", stretch " + std::to_string(index + 1));
    if (e.rij) {
        EXPECT_EQ(s.rij, *e.rij);
    }
    if (e.pauze) {
        EXPECT_EQ(s.pauze, *e.pauze);
    }
    if (e.dag) {
        EXPECT_EQ(s.dag, *e.dag);
    }
    if (e.week) {
        EXPECT_EQ(s.week, *e.week);
    }
    if (e.vorigeweek) {
        EXPECT_EQ(s.vorigeweek, *e.vorigeweek);
    }
    if (e.verlengd) {
        EXPECT_EQ(s.verlengd, *e.verlengd);
    }
    if (e.day_limit) {
        EXPECT_EQ(s.day_limit, *e.day_limit);
    }
    if (e.week_limit) {
        EXPECT_EQ(s.week_limit, *e.week_limit);
    }
    if (e.deel15) {
        EXPECT_EQ(s.deel15, *e.deel15);
    }
    if (e.driving) {
        EXPECT_EQ(s.driving, *e.driving);
    }
    if (e.clock) {
        EXPECT_EQ(s.clock, *e.clock);
    }
    if (e.beeps) {
        EXPECT_EQ(beeps, *e.beeps);
    }
    if (e.warning) {
        EXPECT_EQ(s.warning_text, e.warning);
        EXPECT_EQ(s.warning_level, std::string(e.warning).empty() ? 0 : std::string(e.warning).back() == '!' ? 2 : 1);
    }
}

class ScriptedDays : public testing::TestWithParam<Script> {};

TEST_P(ScriptedDays, CountersAndWarningsFollowTheRules) {
    test::TempDocuments documents;  // the day and week rest log lines
    const Script& script = GetParam();
    Replay replay(script.tijd);
    for (size_t i = 0; i < script.stretches.size(); ++i) {
        int beeps = replay.Run(script.stretches[i]);
        Check(script, i, replay.Card().stand, beeps);
    }
}

const Script kScripts[] = {
    {"4:30 of driving, then the warning",
     {{Doing::Drive, 254, {.rij = 254, .dag = 254, .week = 254, .beeps = 0, .warning = ""}},
      {Doing::Drive, 1, {.rij = 255, .beeps = 1, .warning = "PAUZE OVER 15 MIN"}},
      {Doing::Drive, 14, {.rij = 269, .beeps = 0, .warning = "PAUZE OVER 15 MIN"}},
      {Doing::Drive, 1, {.rij = 270, .beeps = 3, .warning = "PAUZE NEMEN!"}},
      // Driving on: three beeps again every minute.
      {Doing::Drive, 3, {.rij = 273, .beeps = 9, .warning = "PAUZE NEMEN!"}},
      // Standing still the warning stays but stays quiet.
      {Doing::Stop, 44, {.rij = 273, .pauze = 44, .beeps = 0, .warning = "PAUZE NEMEN!"}},
      {Doing::Stop, 1, {.rij = 0, .pauze = 45, .dag = 273, .beeps = 0, .warning = ""}}}},

    {"a 45-minute break",
     {{Doing::Drive, 120},
      {Doing::Stop, 45, {.rij = 0, .pauze = 45, .dag = 120, .deel15 = false}},
      {Doing::Drive, 10, {.rij = 10, .pauze = 0, .dag = 130, .week = 130, .deel15 = false}}}},

    {"split break 15 + 30",
     {{Doing::Drive, 100},
      {Doing::Stop, 15, {.rij = 100, .pauze = 15, .deel15 = false}},
      {Doing::Drive, 10, {.rij = 110, .deel15 = true}},
      {Doing::Stop, 29, {.rij = 110, .deel15 = true}},
      {Doing::Stop, 1, {.rij = 0, .pauze = 30, .dag = 110, .deel15 = false}},
      {Doing::Drive, 5, {.rij = 5}}}},

    {"a 20-minute stop is the first part too",
     {{Doing::Drive, 60},
      {Doing::Stop, 20},
      {Doing::Drive, 30, {.rij = 90, .deel15 = true}},
      {Doing::Stop, 30, {.rij = 0}}}},

    {"30 + 15 is no split break",
     {{Doing::Drive, 100},
      {Doing::Stop, 30, {.rij = 100}},
      {Doing::Drive, 10, {.rij = 110, .deel15 = true}},
      {Doing::Stop, 15, {.rij = 110}},
      {Doing::Drive, 10, {.rij = 120}}}},

    {"a 30-minute stop without an earlier 15 resets nothing",
     {{Doing::Drive, 100}, {Doing::Stop, 30, {.rij = 100, .deel15 = false}}, {Doing::Drive, 1, {.rij = 101}}}},

    {"a stop of 44 minutes is no break",
     {{Doing::Drive, 200},
      {Doing::Stop, 44, {.rij = 200, .pauze = 44}},
      {Doing::Drive, 1, {.rij = 201, .pauze = 0, .deel15 = true}}}},

    {"a stop before any driving is no first part",
     {{Doing::Stop, 20}, {Doing::Drive, 10, {.rij = 10, .deel15 = false}}}},

    {"a 9-hour rest crossing 540",
     {{Doing::Drive, 270},
      {Doing::Stop, 45},
      {Doing::Drive, 255, {.dag = 525, .warning = "DAGRIJTIJD BIJNA OP"}},
      // At 540 the daily warning shows even though an extended day is still free.
      {Doing::Drive, 15, {.rij = 270, .dag = 540, .warning = "DAGRUST NEMEN!"}},
      {Doing::Stop, 539, {.pauze = 539, .dag = 540}},
      {Doing::Stop, 1, {.rij = 0, .pauze = 540, .dag = 0, .week = 540, .verlengd = 0, .warning = ""}},
      {Doing::Drive, 1, {.rij = 1, .dag = 1, .week = 541}}}},

    {"from 541 minutes an extended day runs to 600",
     {{Doing::Drive, 240},
      {Doing::Stop, 45},
      {Doing::Drive, 240},
      {Doing::Stop, 45},
      {Doing::Drive, 61, {.dag = 541, .day_limit = 600, .warning = ""}},
      {Doing::Drive, 44, {.dag = 585, .warning = "DAGRIJTIJD BIJNA OP"}},
      {Doing::Drive, 15, {.dag = 600, .beeps = 3, .warning = "DAGRUST NEMEN!"}}}},

    {"sleeping in the game is a daily rest",
     {{Doing::Drive, 200}, {Doing::Sleep, 600, {.rij = 0, .pauze = 600, .dag = 0, .week = 200, .vorigeweek = 0}}}},

    {"two extended days in a week, the third refused",
     LongDay(1, 600) + LongDay(2, 600) +
         std::vector<Stretch>{{Doing::Drive, 240},
                              {Doing::Stop, 45},
                              {Doing::Drive, 225, {.dag = 465, .day_limit = 540}},
                              {Doing::Stop, 45},
                              {Doing::Drive, 60, {.dag = 525, .warning = "DAGRIJTIJD BIJNA OP"}},
                              {Doing::Drive, 15, {.dag = 540, .warning = "DAGRUST NEMEN!"}},
                              {Doing::Drive, 1, {.dag = 541, .warning = "DAGRUST NEMEN!"}},
                              {Doing::Sleep, 660, {.week = 541 + 541 + 541, .verlengd = 2}}}},

    {"a weekly rest gives the extensions back",
     LongDay(1, 600) +
         std::vector<Stretch>{{Doing::Sleep, 1440, {.week = 0, .vorigeweek = 541, .verlengd = 0, .day_limit = 600}},
                              {Doing::Drive, 10, {.week = 10, .vorigeweek = 541, .week_limit = 3360}}}},

    {"a weekly rest stood out minute by minute",
     {{Doing::Drive, 100},
      {Doing::Stop, 1439, {.pauze = 1439, .week = 100}},
      {Doing::Stop, 1, {.pauze = 1440, .week = 0, .vorigeweek = 100}}}},

    {"56 hours in one week",
     Days(6) + std::vector<Stretch>{{Doing::Drive, 240},
                                    {Doing::Stop, 45},
                                    {Doing::Drive, 225, {.week = 3345, .warning = "WEEKRIJTIJD BIJNA OP"}},
                                    {Doing::Drive, 15, {.week = 3360, .warning = "WEEKRIJTIJD OP!"}},
                                    {Doing::Stop, 60, {.week = 3360, .beeps = 0, .warning = "WEEKRIJTIJD OP!"}}}},

    {"90 hours in two weeks: a 40-hour week leaves 50",
     Days(5) + std::vector<Stretch>{{Doing::Sleep, 1440, {.week = 0, .vorigeweek = 2400, .week_limit = 3000}}} +
         Days(6) +
         std::vector<Stretch>{{Doing::Drive, 105, {.week = 2985, .warning = "WEEKRIJTIJD BIJNA OP"}},
                              {Doing::Drive, 15, {.week = 3000, .week_limit = 3000, .warning = "WEEKRIJTIJD OP!"}}}},

    {"a jump of more than 5 minutes while moving is rest",
     {{Doing::Drive, 100},
      {Doing::Rush, 5, {.rij = 105, .pauze = 0}},
      {Doing::Rush, 6, {.rij = 105, .pauze = 6, .dag = 105}}}},

    {"a jump adds at most 100000 minutes to a stop",
     {{Doing::Drive, 10},
      {Doing::Sleep, 150000, {.pauze = 100000, .week = 0, .vorigeweek = 10}},
      {Doing::Sleep, 150000, {.pauze = 200000, .vorigeweek = 10}}}},

    {"real time counts the same way",
     {{Doing::Drive, 255, {.rij = 255, .beeps = 1, .warning = "PAUZE OVER 15 MIN"}},
      {Doing::Stop, 45, {.rij = 0, .warning = ""}},
      {Doing::Sleep, 600, {.dag = 0}}},
     TachoTijd::Echt},

    // The wall clock wraps at midnight; the minute count under it runs on, so the driving does too.
    {"real time across midnight",
     {{Doing::Sleep, 1000, {.rij = 0, .dag = 0, .clock = 23 * 60 + 40}},
      {Doing::Drive, 19, {.rij = 19, .dag = 19, .clock = 23 * 60 + 59}},
      {Doing::Drive, 1, {.rij = 20, .dag = 20, .week = 20, .clock = 0}},
      {Doing::Drive, 10, {.rij = 30, .pauze = 0, .dag = 30, .week = 30, .clock = 10}},
      {Doing::Stop, 45, {.rij = 0, .pauze = 45, .dag = 30, .clock = 55}}},
     TachoTijd::Echt},

    {"game time across midnight",
     {{Doing::Sleep, 1000, {.clock = 22 * 60 + 40}},
      {Doing::Drive, 79, {.rij = 79, .clock = 23 * 60 + 59}},
      {Doing::Drive, 1, {.rij = 80, .dag = 80, .clock = 0}},
      {Doing::Drive, 10, {.rij = 90, .clock = 10}}}},

    // Driving minutes with the game paused are a stop, and a long enough one is a break.
    {"paused at speed is a stop",
     {{Doing::Drive, 100},
      {Doing::Paused, 44, {.rij = 100, .pauze = 44, .dag = 100, .week = 100, .driving = false}},
      {Doing::Paused, 1, {.rij = 0, .pauze = 45, .dag = 100, .driving = false}},
      {Doing::Drive, 5, {.rij = 5, .pauze = 0, .dag = 105, .driving = true}}}},

    {"paused through a daily rest",
     {{Doing::Drive, 541},
      {Doing::Paused, 540, {.rij = 0, .pauze = 540, .dag = 0, .week = 541, .verlengd = 1, .warning = ""}}}},

    {"time going back starts a new card",
     LongDay(1, 600) + std::vector<Stretch>{{Doing::Drive, 260, {.rij = 260, .warning = "PAUZE OVER 15 MIN"}},
                                            {Doing::Back,
                                             500,
                                             {.rij = 0,
                                              .pauze = 0,
                                              .dag = 0,
                                              .week = 0,
                                              .vorigeweek = 0,
                                              .verlengd = 0,
                                              .day_limit = 600,
                                              .week_limit = 3360,
                                              .beeps = 0,
                                              .warning = ""}},
                                            // The new card counts from the earlier time on.
                                            {Doing::Drive, 10, {.rij = 10, .dag = 10, .week = 10}}}},

    {"time going back drops a finished week",
     Days(5) + std::vector<Stretch>{{Doing::Sleep, 1440, {.vorigeweek = 2400, .week_limit = 3000}},
                                    {Doing::Back, 1, {.vorigeweek = 0, .week_limit = 3360}}}},

    // No game time: nothing is counted however long the truck moves, and the clock keeps its value.
    {"game time 0 waits",
     {{Doing::Drive, 30, {.rij = 30, .clock = 6 * 60 + 30}},
      {Doing::Wait, 120, {.rij = 30, .pauze = 0, .dag = 30, .week = 30, .clock = 6 * 60 + 30}},
      // The game's clock picks up where it stood: the next minute counts as one of driving.
      {Doing::Drive, 1, {.rij = 31, .dag = 31, .week = 31, .clock = 6 * 60 + 31}}}},

    {"game time 0 through a limit gives no warning",
     {{Doing::Drive, 254, {.warning = ""}},
      {Doing::Wait, 30, {.rij = 254, .beeps = 0, .warning = ""}},
      {Doing::Drive, 1, {.rij = 255, .beeps = 1, .warning = "PAUZE OVER 15 MIN"}}}},

    {"real time does not wait for game time",
     {{Doing::Drive, 30}, {Doing::Wait, 20, {.rij = 50, .dag = 50, .clock = 7 * 60 + 50}}},
     TachoTijd::Echt},
};

INSTANTIATE_TEST_SUITE_P(Tacho, ScriptedDays, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info) {
                             return "script" + std::to_string(info.index);
                         });

// ---- single updates ----------------------------------------------------------------------------

struct TachoCase : testing::Test {
    TachoCase() { OpenLog(L"core"); }
    test::TempDocuments documents;
    TachoCard card;
    TachoNow now{.real_minutes = 222000000, .local_clock = 13 * 60 + 5, .tick_ms = 500000};
    TachoSnapshot snapshot{.version = 4, .paused = false, .speed = 15.0f, .game_time = 2 * 1440 + 8 * 60 + 30};
};

TEST_F(TachoCase, FirstUpdateStampsTheCardAndSaves) {
    TachoEffects effects = TachoUpdate(card, &snapshot, now);
    EXPECT_TRUE(effects.save);
    EXPECT_EQ(card.laatste, snapshot.game_time);
    EXPECT_EQ(card.stand.rij, 0);
    EXPECT_TRUE(card.stand.time_known);
    EXPECT_EQ(card.stand.clock, 8 * 60 + 30);
}

TEST_F(TachoCase, NoSnapshotOrOldBlockCountsNothingAndStopsDriving) {
    TachoUpdate(card, &snapshot, now);
    snapshot.game_time += 1;
    TachoUpdate(card, &snapshot, now);
    ASSERT_TRUE(card.stand.driving);
    ASSERT_EQ(card.stand.rij, 1);

    snapshot.game_time += 1;
    TachoUpdate(card, nullptr, now);
    EXPECT_FALSE(card.stand.driving);
    snapshot.version = 2;
    TachoUpdate(card, &snapshot, now);
    EXPECT_FALSE(card.stand.driving);
    EXPECT_EQ(card.stand.rij, 1);
    EXPECT_EQ(card.laatste, snapshot.game_time - 1);
}

TEST_F(TachoCase, GameTimeZeroWaitsForTheGame) {
    snapshot.game_time = 0;
    TachoEffects effects = TachoUpdate(card, &snapshot, now);
    EXPECT_FALSE(card.stand.time_known);
    EXPECT_EQ(card.stand.clock, -1);
    EXPECT_EQ(card.laatste, -1);
    EXPECT_FALSE(effects.save);
}

TEST_F(TachoCase, RealTimeIgnoresGameTimeAndUsesTheLocalClock) {
    card.tijd = TachoTijd::Echt;
    snapshot.game_time = 0;
    TachoUpdate(card, &snapshot, now);
    EXPECT_TRUE(card.stand.time_known);
    EXPECT_EQ(card.stand.clock, 13 * 60 + 5);
    EXPECT_EQ(card.laatste, now.real_minutes);
}

TEST_F(TachoCase, PausedOrSlowIsNotDriving) {
    struct {
        bool paused;
        float speed;
        bool driving;
    } cases[] = {{false, 0.61f, true}, {false, -0.61f, true}, {false, 0.6f, false}, {true, 20.0f, false}};
    for (const auto& c : cases) {
        snapshot.paused = c.paused;
        snapshot.speed = c.speed;
        TachoUpdate(card, &snapshot, now);
        EXPECT_EQ(card.stand.driving, c.driving) << c.paused << " " << c.speed;
    }
}

TEST_F(TachoCase, TimeGoingBackStartsANewCard) {
    TachoUpdate(card, &snapshot, now);
    for (int i = 0; i < 100; ++i) {
        snapshot.game_time += 1;
        TachoUpdate(card, &snapshot, now);
    }
    ASSERT_EQ(card.stand.rij, 100);
    snapshot.game_time -= 500;  // another profile, earlier in its game
    TachoEffects effects = TachoUpdate(card, &snapshot, now);
    EXPECT_TRUE(effects.save);
    EXPECT_EQ(card.laatste, snapshot.game_time);
    EXPECT_EQ(card.stand.rij, 0);
    EXPECT_EQ(card.stand.week, 0);
    EXPECT_EQ(card.stand.clock, static_cast<int>(snapshot.game_time % 1440));
    std::string log = test::ReadFile(LogFilePath());
    EXPECT_NE(log.find("[tacho] tijd ging terug (" + std::to_string(snapshot.game_time + 500) + " -> " +
                       std::to_string(snapshot.game_time) + "): nieuwe kaart"),
              std::string::npos)
        << log;
}

TEST_F(TachoCase, BeepSwitchOffStaysQuiet) {
    card.piep = false;
    card.stand.rij = 269;
    TachoUpdate(card, &snapshot, now);
    int beeps = 0;
    for (int i = 0; i < 5; ++i) {
        snapshot.game_time += 1;
        now.tick_ms += 60000;
        beeps += TachoUpdate(card, &snapshot, now).beeps;
    }
    EXPECT_EQ(card.stand.warning_text, "PAUZE NEMEN!");
    EXPECT_EQ(beeps, 0);
}

TEST_F(TachoCase, RepeatBeepsWaitAMinuteOfTicks) {
    card.stand.rij = 269;
    TachoUpdate(card, &snapshot, now);
    snapshot.game_time += 1;
    ASSERT_EQ(TachoUpdate(card, &snapshot, now).beeps, 3);
    // Many frames within the same minute of ticks: no more beeps until 60 s have passed.
    int beeps = 0;
    for (int frame = 0; frame < 100; ++frame) {
        now.tick_ms += 500;
        if (frame % 10 == 0) snapshot.game_time += 1;
        beeps += TachoUpdate(card, &snapshot, now).beeps;
    }
    EXPECT_EQ(beeps, 0);
    now.tick_ms += 10000;
    EXPECT_EQ(TachoUpdate(card, &snapshot, now).beeps, 3);
}

TEST_F(TachoCase, SavesEveryThirtySecondsOfTicks) {
    TachoUpdate(card, &snapshot, now);
    int saves = 0;
    for (int frame = 0; frame < 120; ++frame) {  // a minute at two frames a second
        now.tick_ms += 500;
        saves += TachoUpdate(card, &snapshot, now).save ? 1 : 0;
    }
    EXPECT_EQ(saves, 2);
}

TEST(TachoLimits, WeekLimitFromThePreviousWeek) {
    struct {
        int vorigeweek, week_limit;
    } cases[] = {{0, 3360}, {2040, 3360}, {2400, 3000}, {5000, 400}, {5400, 0}, {9000, 0}};
    for (const auto& c : cases) {
        TachoStand s;
        s.vorigeweek = c.vorigeweek;
        UpdateLimits(s);
        EXPECT_EQ(s.week_limit, c.week_limit) << c.vorigeweek;
    }
}

TEST(TachoLimits, ResetCardKeepsTheClock) {
    TachoStand s;
    s.clock = 600;
    s.rij = 5;
    s.verlengd = 2;
    s.day_limit = 600;
    s.week_limit = 100;
    s.warning_level = 2;
    s.warning_text = "PAUZE NEMEN!";
    ResetCard(s);
    EXPECT_EQ(s.clock, 600);
    EXPECT_EQ(s.rij, 0);
    EXPECT_EQ(s.verlengd, 0);
    EXPECT_EQ(s.day_limit, 540);
    EXPECT_EQ(s.week_limit, 3360);
    EXPECT_EQ(s.warning_level, 0);
    EXPECT_EQ(s.warning_text, "");
}

TEST(TachoLimits, MinutesSince1601AndFormatting) {
    EXPECT_EQ(MinutesSince1601(0), 194074560);  // 1970-01-01 in file-time minutes
    EXPECT_EQ(FormatMinutes(0), "0:00");
    EXPECT_EQ(FormatMinutes(270), "4:30");
    EXPECT_EQ(FormatMinutes(3360), "56:00");
    EXPECT_EQ(FormatMinutes(-5), "0:00");
}

}  // namespace
}  // namespace vorlan
