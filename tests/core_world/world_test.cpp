// The server's time and weather against a fake sky: the minute arithmetic, the weather commands
// and their repeats, the sky taken and given back, and the dashboard's answer, with an injected
// clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/world/world_logic.h"
#include "protocol/access.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using test::TempDocuments;

TEST(WorldMinuteTest, ExamplesAndEdges) {
    struct Case {
        uint64_t now, received;
        double time, scale, minute;
    };
    const Case cases[] = {
        {1000 + 90000, 1000, 480, 1, 481.5},  // 08:01 after 90 s
        {180000, 0, 1430, 10, 20},            // 1430 + 30 = 00:20 the next day
        {0, 0, 480, 60, 480},
        {3600000, 0, 480, 60, 1200},  // an hour at 60x: 60 game hours later, 20:00
        {60000, 0, 0, -10, 1430},     // a clock running backwards stays in the day
        {1000, 5000, 600, 1, 600},    // received "after" now: no time has passed
        {60000, 0, 1439.5, 1, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ServerMinuteOfDay(c.now, c.received, c.time, c.scale), c.minute, 1e-9) << c.time << " " << c.scale;
}

TEST(WorldDashboardTest, ServerMinuteOnTheGamesDay) {
    const std::tuple<int32_t, uint32_t, uint32_t> cases[] = {
        {600, 4000, 3480}, {-1, 4000, 4000}, {1439, 0, 1439}, {1440, 4000, 4000}, {0, 1440, 1440}, {600, 1439, 600},
    };
    for (const auto& [dash, game, shown] : cases) EXPECT_EQ(DashboardAnswer(dash, game), shown) << dash << " " << game;
}

struct FakeSky : WorldPort {
    bool console = true;
    std::vector<std::string> commands;
    bool found = true;
    bool sky = true;
    int32_t control = 0;
    int32_t minute = 0;
    bool set_fails = false;
    bool minute_sticks = false;  // the game ignores the set call
    int redirect = 0;
    int redirects = 0;
    std::vector<uint32_t> sets;
    bool ConsoleReady() override { return console; }
    void Queue(const std::string& c) override { commands.push_back(c); }
    bool SkyFound() override { return found; }
    bool HasSky() override { return sky; }
    bool ReadControl(int32_t& w) override {
        w = control;
        return sky;
    }
    bool WriteControl(int32_t w) override {
        control = w;
        return true;
    }
    bool SetTime(uint32_t m) override {
        if (set_fails) return false;
        sets.push_back(m);
        if (!minute_sticks) minute = static_cast<int32_t>(m);
        return true;
    }
    bool ReadMinute(int32_t& m) override {
        m = minute;
        return true;
    }
    int RedirectDashboard() override {
        ++redirects;
        return redirect;
    }
};

WorldRecord Record(int weather, double time, double scale, uint64_t received) {
    WorldRecord w;
    w.weather = weather;
    w.time = time;
    w.scale = scale;
    w.receive_time = received;
    return w;
}

TEST(WorldWeatherTest, ForcedFirstThenEasedRepeatsAndTheGamesOwn) {
    TempDocuments docs;
    FakeSky game;
    WorldLogic world;
    uint64_t t = 10000;
    WorldRecord w = Record(1, -1, 0, t);
    world.Frame(game, true, &w, 2, t);
    world.Frame(game, true, &w, 2, t + 4999);
    EXPECT_TRUE(game.commands.empty());
    world.Frame(game, true, &w, 2, t + 5000);
    EXPECT_EQ(game.commands, std::vector<std::string>{"g_set_weather 1 f"});
    world.Frame(game, true, &w, 2, t + 5000 + 240000);
    EXPECT_EQ(game.commands.size(), 1u);
    world.Frame(game, true, &w, 2, t + 5001 + 240000);
    EXPECT_EQ(game.commands.back(), "g_set_weather 1 i");
    WorldRecord dry = Record(0, -1, 0, t);
    world.Frame(game, true, &dry, 4, t + 250000);
    EXPECT_EQ(game.commands.back(), "g_set_weather 0 i");
    WorldRecord own = Record(-1, -1, 0, t);
    const size_t before = game.commands.size();
    world.Frame(game, true, &own, 6, t + 260000);
    world.Frame(game, true, &own, 6, t + 600000);
    EXPECT_EQ(game.commands.size(), before);
    EXPECT_EQ(world.applied_weather, -1);
    // Away 20 s: the first command of the next visit forces again.
    uint64_t u = t + 700000;
    world.Frame(game, false, &w, 8, u);
    world.Frame(game, false, &w, 8, u + 20000);
    world.Frame(game, true, &w, 8, u + 20016);
    world.Frame(game, true, &w, 8, u + 25016);
    EXPECT_EQ(game.commands.back(), "g_set_weather 1 f");
    // No stable record (sequence odd or 0): nothing.
    FakeSky quiet;
    WorldLogic w2;
    w2.Frame(quiet, true, &w, 3, 1);
    w2.Frame(quiet, true, &w, 3, 6000);
    w2.Frame(quiet, true, nullptr, 0, 7000);
    EXPECT_TRUE(quiet.commands.empty());
    // Weather values out of range send nothing.
    WorldRecord odd = Record(5, -1, 0, 6000);
    w2.Frame(quiet, true, &odd, 2, 8000);
    EXPECT_TRUE(quiet.commands.empty());
}

TEST(WorldSkyTest, TakenFollowsTheServerAndIsGivenBack) {
    TempDocuments docs;
    FakeSky game;
    WorldLogic world;
    const uint64_t t0 = 50000;
    WorldRecord w = Record(-1, 480, 60, t0);
    world.Frame(game, true, &w, 2, t0);
    world.Frame(game, true, &w, 2, t0 + 5000);
    EXPECT_EQ(game.control, kSkyOurs);
    ASSERT_EQ(game.sets.size(), 1u);
    EXPECT_EQ(game.sets[0], 485u);  // 5 s at 60x: five minutes
    EXPECT_EQ(world.dashboard_minute.load(), 485);
    EXPECT_EQ(game.redirects, 1);
    // At most every 250 ms.
    world.Frame(game, true, &w, 2, t0 + 5100);
    EXPECT_EQ(game.sets.size(), 1u);
    world.Frame(game, true, &w, 2, t0 + 5250);
    EXPECT_EQ(game.sets.size(), 2u);
    // The game takes the sky back: taken over again.
    game.control = kSkyGame;
    world.Frame(game, true, &w, 2, t0 + 5500);
    EXPECT_EQ(game.control, kSkyOurs);
    // Something else drives it: left alone.
    game.control = 3;
    const size_t sets = game.sets.size();
    world.Frame(game, true, &w, 2, t0 + 6000);
    EXPECT_EQ(game.sets.size(), sets);
    EXPECT_EQ(game.control, 3);
    EXPECT_EQ(world.dashboard_minute.load(), -1);
    game.control = kSkyOurs;
    // The server stops sending: the sky goes back.
    world.Frame(game, true, &w, 2, t0 + kWorldMaxAgeMs);
    EXPECT_EQ(game.control, kSkyOurs);
    world.Frame(game, true, &w, 2, t0 + kWorldMaxAgeMs + 1);
    EXPECT_EQ(game.control, kSkyGame);
    EXPECT_EQ(world.dashboard_minute.load(), -1);
    // A server without time gives it back too; the dashboard is redirected once only.
    WorldRecord fresh = Record(-1, 600, 1, t0 + 200000);
    world.Frame(game, true, &fresh, 4, t0 + 200000);
    EXPECT_EQ(game.control, kSkyOurs);
    WorldRecord no_time = Record(-1, -1, 1, t0 + 200000);
    world.Frame(game, true, &no_time, 6, t0 + 200300);
    EXPECT_EQ(game.control, kSkyGame);
    EXPECT_EQ(game.redirects, 1);
    world.Stop(game);
    EXPECT_EQ(game.control, kSkyGame);
}

TEST(WorldSkyTest, FailuresSwitchTimeOffAndGiveTheSkyBack) {
    TempDocuments docs;
    struct Case {
        const char* what;
        bool found, set_fails, sticks;
        int redirect;
        bool time_off;
    };
    const Case cases[] = {
        {"not found", false, false, false, 0, false},        {"set call faults", true, true, false, 0, true},
        {"minute not taken", true, false, true, 0, true},    {"dashboard no page", true, false, false, 1, false},
        {"dashboard refused", true, false, false, 2, false},
    };
    for (const Case& c : cases) {
        FakeSky game;
        game.found = c.found;
        game.set_fails = c.set_fails;
        game.minute_sticks = c.sticks;
        game.redirect = c.redirect;
        WorldLogic world;
        WorldRecord w = Record(-1, 480, 1, 1000);
        world.Frame(game, true, &w, 2, 1000);
        world.Frame(game, true, &w, 2, 6000);
        world.Frame(game, true, &w, 2, 7000);
        EXPECT_EQ(world.time_off, c.time_off) << c.what;
        EXPECT_EQ(game.control, c.found && !c.time_off ? kSkyOurs : kSkyGame) << c.what;
        if (c.time_off) {
            EXPECT_LE(game.sets.size(), 1u) << c.what;
        }
        if (c.redirect != 0) {
            EXPECT_EQ(game.redirects, 1) << c.what;
        }
    }
    // A sky that disappears: nothing written, nothing faulted.
    FakeSky game;
    WorldLogic world;
    WorldRecord w = Record(-1, 480, 1, 1000);
    world.Frame(game, true, &w, 2, 1000);
    world.Frame(game, true, &w, 2, 6000);
    game.sky = false;
    const size_t sets = game.sets.size();
    world.Frame(game, true, &w, 2, 7000);
    EXPECT_EQ(game.sets.size(), sets);
    EXPECT_FALSE(world.time_off);
}

}  // namespace
}  // namespace vorlan
