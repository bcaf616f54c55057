// The server's rules against a fake game: the console words, the key bindings of controls.sii
// (hostile files included), the limiter given back, the traffic density with the player's own
// value kept, the pause hysteresis and the record's activity, all with an injected clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/world/rules_logic.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using test::TempDocuments;

// ---- Console words -------------------------------------------------------------------------------

struct RefusedCase {
    const char* line;
    const char* word;  // "" = runs
};

TEST(ConsoleFilterTest, RefusesEveryCheatWordWherever_ItStands) {
    const RefusedCase cases[] = {
        {"cheat", "cheat"},
        {"warp 2", "warp"},
        {"goto 1000 0 1000", "goto"},
        {"spawn truck", "spawn"},
        {"pause", "pause"},
        {"exec autoexec.cfg", "exec"},
        {"g_set_time 8 0", "g_set_time"},
        {"g_set_weather 1 f", "g_set_weather"},
        {"g_set_climate 2", "g_set_climate"},
        {"g_set_skybox 3", "g_set_skybox"},
        {"g_mode", "g_mode"},
        {"g_video_mode_camera 1", "g_video_mode_camera"},
        {"g_replace_prefab 1 2", "g_replace_prefab"},
        {"g_delete_uid 5", "g_delete_uid"},
        {"g_delete_idx 5", "g_delete_idx"},
        {"edit_mode", "edit_mode"},
        {"EDIT_Something", "edit_something"},
        {"Edit_", "edit_"},
        {"CHEAT", "cheat"},
        {"echo hi; CHEAT", "cheat"},
        {"echo hi;cheat", "cheat"},
        {"echo a;echo b;echo c;echo d;warp 3", "warp"},
        {"\t\tcheat", "cheat"},
        {";;;  \t;cheat", "cheat"},
        {"cheat\tnow", "cheat"},
        {"echo cheat; g_set_weather 0 i", "g_set_weather"},
        // The word is cut at 39 characters before it is compared and shown.
        {"edit_0123456789012345678901234567890123456789", "edit_0123456789012345678901234567890123"},
    };
    for (const RefusedCase& c : cases) EXPECT_EQ(RefusedConsoleWord(c.line), c.word) << c.line;
}

TEST(ConsoleFilterTest, HarmlessCommandsAllRun) {
    const char* harmless[] = {
        "echo hi",
        "echo cheat",
        "g_traffic 2",
        "g_fps 1",
        "g_minicon 1",
        "g_console 1",
        "g_developer 1",
        "g_lang nl_nl",
        "g_flyspeed 10",
        "g_hud_speed_limit 1",
        "g_hud 0",
        "g_show_fps 1",
        "r_fullscreen 0",
        "r_vsync 1",
        "r_shadows 2",
        "r_mode 1920x1080",
        "r_gamma 1.1",
        "s_master_volume 0.5",
        "s_music 0",
        "screenshot",
        "quit2",
        "cheats",
        "cheater",
        "warpspeed 2",
        "gotoline",
        "spawning",
        "paused",
        "execute",
        "g_set_timezone",
        "g_set_weathers",
        "g_mode2",
        "g_modes",
        "g_delete",
        "g_delete_all",
        "edit",
        "editor_mode",
        "ed_it_",
        "xedit_mode",
        "help",
        "clear",
        "list",
        "cvarlist",
        "bind",
        "unbind",
        "version",
        "uset g_traffic \"1\"",
        "set r_fps_limit 60",
        "connect_lobby 123",
        "camera 1",
        "mods",
        "ui_scale 1.2",
        "echo a; echo b; g_traffic 1",
        "",
        ";",
        " \t ; ;",
        "echo warp",
        "echo g_set_time 8",
        "a;b;c;d;e;f;g;h",
        "echo: cheat",
        "echo,pause",
    };
    size_t count = 0;
    for (const char* line : harmless) {
        EXPECT_EQ(RefusedConsoleWord(line), "") << line;
        ++count;
    }
    EXPECT_GE(count, 50u);
}

int64_t g_console_calls = 0;
std::string g_console_last;
int64_t VORLAN_GAME_ABI FakeConsole(const char** cell, int64_t mode) {
    ++g_console_calls;
    g_console_last = cell && *cell ? *cell : "";
    return mode == -1 ? 77 : 5;
}

TEST(ConsoleFilterTest, RefusedLineRunsNothingAndTellsTheWord) {
    TempDocuments docs;
    ConsoleFilterState state;
    state.game.store(&FakeConsole);
    g_console_calls = 0;
    const char* line = "echo hi; CHEAT";
    // Rule off: the filter passes every line through.
    EXPECT_EQ(FilterConsoleLine(state, &line, -1), 77);
    EXPECT_EQ(g_console_calls, 1);
    state.rule_on = true;
    EXPECT_EQ(FilterConsoleLine(state, &line, -1), 0);
    EXPECT_EQ(g_console_calls, 1);
    EXPECT_EQ(RefusedWordShown(state), "cheat");
    EXPECT_EQ(state.refusals.load(), 1u);
    const char* ok = "echo hi";
    EXPECT_EQ(FilterConsoleLine(state, &ok, -1), 77);
    EXPECT_EQ(g_console_last, "echo hi");
    // No text at all goes to the game unchanged.
    EXPECT_EQ(FilterConsoleLine(state, nullptr, 3), 5);
}

// ---- Keys ---------------------------------------------------------------------------------------

TEST(KeyNamesTest, TellingRowsAndSize) {
    const std::pair<const char*, int> rows[] = {
        {"esc", 0x01},  {"pause", 0xC5}, {"enter", 0x1C}, {"home", 0xC7},     {"pgup", 0xC9},     {"del", 0xD3},
        {"f11", 0x57},  {"f12", 0x58},   {"key0", 0x0B},  {"numenter", 0x9C}, {"numslash", 0xB5}, {"a", 0x1E},
        {"z", 0x2C},    {"f1", 0x3B},    {"key1", 0x02},  {"num0", 0x52},     {"space", 0x39},    {"up", -1},
        {"lshift", -1}, {"ESC", -1},     {"", -1},
    };
    for (const auto& [name, code] : rows) EXPECT_EQ(KeyCodeOfName(name), code) << name;
    EXPECT_EQ(KeyNames().size(), 89u);
    // Each name and each code once.
    std::map<std::string, int> names;
    std::map<int, int> codes;
    for (const KeyName& k : KeyNames()) {
        ++names[k.name];
        ++codes[k.dik];
    }
    EXPECT_EQ(names.size(), 89u);
    EXPECT_EQ(codes.size(), 89u);
}

struct BindingCase {
    const char* what;
    std::string text;
    std::vector<uint8_t> keys;  // after Escape and Pause
};

TEST(ControlsSiiTest, BoundKeysOfTheActions) {
    const BindingCase cases[] = {
        {"plain key", " config_lines[3]: \"mix menu `keyboard.m?0`\"\n", {0x32}},
        {"alternatives",
         " config_lines[3]: \"mix quicksave `keyboard.f5?0 | joy.b3?0 | keyboard.f6?0`\"\n",
         {0x3F, 0x40}},
        {"wrappers", "\"mix quickload `short_press(keyboard.f9?0) | long_press(keyboard.f8?0)`\"\n", {0x43, 0x42}},
        {"with modifier", "\"mix photo_mode `keyboard.p?0&keyboard.lctrl?0`\"\n", {0x19}},
        {"negated modifier", "\"mix services `keyboard.f7!keyboard.lshift`\"\n", {0x41}},
        {"other suffix kept", "\"mix quit `keyboard.q?1`\"\n", {}},
        {"other action", "\"mix menu_left `keyboard.l?0`\"\n\"mix pausebreak `keyboard.k?0`\"\n", {}},
        {"mouse and joystick", "\"mix menu `mouse.button3?0 | joy.b7?0`\"\n", {}},
        {"unknown key", "\"mix menu `keyboard.up?0 | keyboard.lshift?0`\"\n", {}},
        {"escape only once", "\"mix menu `keyboard.esc?0`\"\n\"mix pause `keyboard.pause?0 | keyboard.esc?0`\"\n", {}},
        {"several lines", "\"mix gar_man `keyboard.g?0`\"\r\n\"mix advoptions `keyboard.o?0`\"\r\n", {0x22, 0x18}},
        {"first and last back-quote", "\"mix menu `keyboard.n?0 | `keyboard.b?0`\"\n", {0x31}},
        {"one back-quote only", "\"mix menu `keyboard.n?0\"\n", {}},
        {"no back-quote", "\"mix menu keyboard.n?0\"\n", {}},
        {"empty expression", "\"mix menu ``\"\n", {}},
        {"no mix", "\"menu `keyboard.n?0`\"\n", {}},
        {"binary", std::string("\x00\xff\x01mix menu `keyboard.\x00n`\xfe", 25), {}},
    };
    for (const BindingCase& c : cases) {
        std::vector<std::string> texts{c.text};
        std::vector<uint8_t> got = PauseMenuKeys(texts);
        std::vector<uint8_t> want{0x01, 0xC5};
        want.insert(want.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(ControlsSiiTest, HostileTextsEndAndBindNothingOdd) {
    // Large and unbalanced: a line of back-quotes and bars, many lines without a newline at the end.
    std::string huge(3u << 20, '`');
    for (size_t i = 0; i < huge.size(); i += 7) huge[i] = '|';
    huge.insert(0, "mix menu ");
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "mix menu `keyboard.m?0 | keyboard.";
    std::string binary(1u << 20, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) ^ (i >> 7));
    std::vector<std::string> texts{huge, lines, binary};
    std::vector<uint8_t> got = PauseMenuKeys(texts);
    // The huge line binds nothing; "m" comes from the first back-quoted stretch of the long line.
    std::vector<uint8_t> want{0x01, 0xC5, 0x32};
    EXPECT_EQ(got, want);
}

// ---- Hysteresis ---------------------------------------------------------------------------------

struct FakeKeys : KeyPort {
    std::vector<uint8_t> keys{0x01, 0xC5, 0x32};
    std::map<uint8_t, bool> held;
    int presses = 0;
    int builds = 0;
    std::vector<uint8_t> BuildKeys() override {
        ++builds;
        return keys;
    }
    void Withhold(uint8_t dik, bool on) override { held[dik] = on; }
    int WithheldPresses() override { return presses; }
    bool AnyHeld() const {
        return std::any_of(held.begin(), held.end(), [](const auto& kv) { return kv.second; });
    }
};

TEST(PauseMenuTest, HysteresisOverASpeedRun) {
    TempDocuments docs;
    struct Step {
        float kmh;
        bool driving;
        bool rule;
        bool blocked;
    };
    const Step steps[] = {
        {0, true, true, false}, {4, true, true, false},   {4.99f, true, true, false}, {5, true, true, true},
        {3, true, true, true},  {2, true, true, true},    {1.99f, true, true, false}, {4, true, true, false},
        {60, true, true, true}, {60, false, true, false}, {60, true, true, true},     {60, true, false, false},
        {60, true, true, true}, {-20, true, true, true},
    };
    FakeKeys keys;
    PauseMenuBlock block;
    uint64_t now = 1000;
    for (const Step& s : steps) {
        block.Step(keys, s.rule, s.driving, std::fabs(s.kmh), now += 16);
        EXPECT_EQ(block.blocking, s.blocked) << s.kmh;
        EXPECT_EQ(keys.AnyHeld(), s.blocked) << s.kmh;
        if (s.blocked) {
            for (uint8_t k : keys.keys) EXPECT_TRUE(keys.held[k]);
        }
    }
    EXPECT_EQ(keys.builds, 1);
    // A press of a withheld key shows the notice.
    EXPECT_EQ(block.notice_until, 0u);
    keys.presses = 1;
    block.Step(keys, true, true, 60, now += 16);
    EXPECT_EQ(block.notice_until, now + kRulesNoticeMs);
    block.Release(keys);
    EXPECT_FALSE(keys.AnyHeld());
}

// ---- Speed limiter ------------------------------------------------------------------------------

struct FakeLimiter : LimiterPort {
    bool found = true;
    uintptr_t object = 0x1000;
    std::map<uintptr_t, std::pair<float, uint8_t>> fields{{0x1000, {60.f, 1}}, {0x2000, {80.f, 0}}};
    bool own_active = true;
    int writes = 0;
    bool Found() override { return found; }
    uintptr_t Object() override { return object; }
    bool Read(uintptr_t o, float& speed, uint8_t& on) override {
        auto it = fields.find(o);
        if (it == fields.end()) return false;
        speed = it->second.first;
        on = it->second.second;
        return true;
    }
    bool Write(uintptr_t o, float speed, uint8_t on) override {
        ++writes;
        fields[o] = {speed, on};
        return true;
    }
    bool OwnActive() override { return own_active; }
    float Speed() { return fields[object].first; }
    uint8_t On() { return fields[object].second; }
};

TEST(LimiterTest, OwnLimiterRespectedAndGivenBack) {
    TempDocuments docs;
    struct Case {
        const char* what;
        float own;
        uint8_t own_on;
        bool own_active;
        int limit;
        float during;
    };
    const Case cases[] = {
        {"own 40 on, limit 45", 40, 1, true, 45, 40},   {"own 60 on, limit 45", 60, 1, true, 45, 45},
        {"own 60 on, limit 90", 60, 1, true, 90, 60},   {"own 100 on, limit 90", 100, 1, true, 90, 90},
        {"own 40 off, limit 90", 40, 0, false, 90, 90}, {"limit too low", 60, 1, true, 29, 60},
        {"limit too high", 100, 1, true, 301, 100},     {"limit 30", 100, 0, false, 30, 30},
        {"limit 300", 100, 0, false, 300, 300},
    };
    for (const Case& c : cases) {
        FakeLimiter game;
        game.fields[0x1000] = {c.own, c.own_on};
        game.own_active = c.own_active;
        LimiterRule rule;
        uint64_t now = 5000;
        for (int i = 0; i < 3; ++i) rule.Step(game, c.limit, true, now += 16);
        EXPECT_EQ(game.Speed(), c.during) << c.what;
        const bool applies = c.limit >= 30 && c.limit <= 300;
        EXPECT_EQ(game.On(), applies ? 1 : c.own_on) << c.what;
        EXPECT_EQ(rule.displayed, applies ? c.limit : 0) << c.what;
        rule.Step(game, 0, true, now += 16);
        EXPECT_EQ(game.Speed(), c.own) << c.what;
        EXPECT_EQ(game.On(), c.own_on) << c.what;
        EXPECT_FALSE(rule.applied) << c.what;
    }
}

TEST(LimiterTest, WhatThePlayerSetMeanwhileWins) {
    TempDocuments docs;
    FakeLimiter game;
    game.fields[0x1000] = {100.f, 1};
    LimiterRule rule;
    uint64_t now = 0;
    rule.Step(game, 90, true, now += 16);
    EXPECT_EQ(game.Speed(), 90.f);
    EXPECT_EQ(rule.notice_until, now + kRulesNoticeMs);
    // The player sets 70 on the game's limiter: it becomes the player's own.
    game.fields[0x1000] = {70.f, 1};
    rule.Step(game, 90, true, now += 16);
    EXPECT_EQ(game.Speed(), 70.f);
    EXPECT_EQ(rule.own_speed, 70.f);
    rule.Step(game, 0, true, now += 16);
    EXPECT_EQ(game.Speed(), 70.f);
    // Written 90, then the player switched the limiter off: that is not overwritten on the way out.
    game.fields[0x1000] = {100.f, 1};
    LimiterRule second;
    second.Step(game, 90, true, now += 16);
    game.fields[0x1000] = {90.f, 0};
    second.GiveBack(game);
    EXPECT_EQ(game.Speed(), 90.f);
    EXPECT_EQ(game.On(), 0);
}

TEST(LimiterTest, AnotherTruckAndLeavingTheWorld) {
    TempDocuments docs;
    FakeLimiter game;
    game.fields[0x1000] = {100.f, 1};
    LimiterRule rule;
    uint64_t now = 0;
    rule.Step(game, 90, true, now += 16);
    EXPECT_EQ(game.fields[0x1000].first, 90.f);
    // Another truck: the first keeps what it had been given (its object is gone), the new one is limited.
    game.object = 0x2000;
    game.own_active = false;
    rule.Step(game, 90, true, now += 16);
    EXPECT_EQ(game.fields[0x2000].first, 90.f);
    EXPECT_EQ(game.fields[0x2000].second, 1);
    EXPECT_EQ(rule.object, 0x2000u);
    // Out of the world the own limiter comes back.
    rule.Step(game, 90, false, now += 16);
    EXPECT_EQ(game.fields[0x2000].first, 80.f);
    EXPECT_EQ(game.fields[0x2000].second, 0);
    // No limiter found in the game: nothing is written.
    FakeLimiter missing;
    missing.found = false;
    LimiterRule off;
    off.Step(missing, 90, true, 16);
    EXPECT_EQ(missing.writes, 0);
    // The object disappears: nothing is written, and the rule ends when it comes back different.
    FakeLimiter gone;
    LimiterRule r3;
    r3.Step(gone, 90, true, 16);
    gone.object = 0;
    const int writes = gone.writes;
    r3.Step(gone, 90, true, 32);
    EXPECT_EQ(gone.writes, writes);
    EXPECT_FALSE(r3.applied);
}

// ---- Traffic ------------------------------------------------------------------------------------

TEST(TrafficTest, CommandsAndOwnValue) {
    const std::pair<int, const char*> commands[] = {
        {1, "g_traffic 0"},    {6, "g_traffic 0.5"},  {11, "g_traffic 1"},  {21, "g_traffic 2"},
        {16, "g_traffic 1.5"}, {101, "g_traffic 10"}, {2, "g_traffic 0.1"},
    };
    for (const auto& [code, text] : commands) EXPECT_EQ(TrafficCommand(code), text) << code;
    const std::pair<const char*, const char*> cfgs[] = {
        {"uset g_traffic \"0.8\"\n", "0.8"},
        {"uset g_traffic \"0.8\"\nuset g_traffic \"2\"\n", "2"},
        {"uset g_traffic \"2\"\r\nuset r_x \"1\"\r\n", "2"},
        {"# uset g_traffic \"3\"\n", "1"},
        {"uset g_traffic \"x\"\n", "1"},
        {"uset g_traffic \"\"\n", "1"},
        {"uset g_traffic \"1234567890123456\"\n", "1"},
        {"uset g_traffic \"123456789012345\"\n", "123456789012345"},
        {"uset g_traffic \"2\n", "1"},
        {"uset g_traffic_x \"2\"\n", "1"},
        {"", "1"},
    };
    for (const auto& [cfg, own] : cfgs) EXPECT_EQ(OwnTrafficOfCfg(cfg), own) << cfg;
}

struct FakeTraffic : TrafficPort {
    bool ready = true;
    std::vector<std::string> commands;
    std::string cfg_own = "0.8";
    std::string saved;
    bool ConsoleReady() override { return ready; }
    void Run(const std::string& c) override { commands.push_back(c); }
    std::string ReadOwn() override { return cfg_own; }
    void SaveOwn(const std::string& t) override { saved = t; }
    void ClearOwn() override { saved.clear(); }
};

TEST(TrafficTest, AppliedAfterThreeSecondsAndGivenBack) {
    TempDocuments docs;
    FakeTraffic game;
    TrafficRule rule;
    uint64_t now = 100000;
    rule.Step(game, 6, true, now);
    rule.Step(game, 6, true, now + 2999);
    EXPECT_TRUE(game.commands.empty());
    rule.Step(game, 6, true, now + 3000);
    EXPECT_EQ(game.commands, std::vector<std::string>{"g_traffic 0.5"});
    EXPECT_EQ(game.saved, "0.8");
    rule.Step(game, 6, true, now + 4000);
    EXPECT_EQ(game.commands.size(), 1u);
    rule.Step(game, 21, true, now + 5000);
    EXPECT_EQ(game.commands.back(), "g_traffic 2");
    EXPECT_EQ(game.saved, "0.8");
    rule.Step(game, 0, true, now + 6000);
    EXPECT_EQ(game.commands.back(), "g_traffic 0.8");
    EXPECT_EQ(game.saved, "");
    rule.Step(game, 0, true, now + 7000);
    EXPECT_EQ(game.commands.size(), 3u);
}

TEST(TrafficTest, LeavingTheWorldAndCrashRecovery) {
    TempDocuments docs;
    FakeTraffic game;
    TrafficRule rule;
    uint64_t t = 1000;
    rule.Step(game, 6, true, t);
    rule.Step(game, 6, true, t += 3000);
    EXPECT_EQ(game.commands.size(), 1u);
    // Away for 10 s: kept; away for longer: applied again 3 s after the return.
    rule.Step(game, 6, false, t += 16);
    rule.Step(game, 6, false, t += 10000);
    rule.Step(game, 6, true, t += 16);
    rule.Step(game, 6, true, t += 3000);
    EXPECT_EQ(game.commands.size(), 1u);
    rule.Step(game, 6, false, t += 16);
    rule.Step(game, 6, false, t += 10001);
    rule.Step(game, 6, true, t += 16);
    rule.Step(game, 6, true, t += 2999);
    EXPECT_EQ(game.commands.size(), 1u);
    rule.Step(game, 6, true, t += 1);
    EXPECT_EQ(game.commands.size(), 2u);
    // The console function unknown: nothing, until it is.
    FakeTraffic later;
    later.ready = false;
    TrafficRule r2;
    r2.Step(later, 6, true, 0);
    r2.Step(later, 6, true, 5000);
    EXPECT_TRUE(later.commands.empty());
    later.ready = true;
    r2.Step(later, 6, true, 5016);
    EXPECT_EQ(later.commands.size(), 1u);

    // The game crashed while 0.5 applied: the next start without rules puts the own value back.
    const std::pair<const char*, bool> saved[] = {
        {"0.8", true}, {"", false}, {"x1", false}, {"1;cheat", false}, {"1234567890123456", false}};
    for (const auto& [text, recovered] : saved) {
        FakeTraffic next;
        TrafficRule r;
        EXPECT_EQ(r.Recover(text), recovered) << text;
        r.Step(next, 0, true, 0);
        r.Step(next, 0, true, 3000);
        if (recovered) {
            EXPECT_EQ(next.commands, std::vector<std::string>{std::string("g_traffic ") + text});
        } else {
            EXPECT_TRUE(next.commands.empty()) << text;
        }
    }
}

// ---- One frame ----------------------------------------------------------------------------------

TEST(RulesActiveTest, RecordAgeConnectionAndSequence) {
    RulesRecord r;
    r.receive_time = 1000;
    struct Case {
        uint32_t sequence;
        uint64_t receive;
        uint32_t connection;
        uint64_t now;
        bool active;
    };
    const Case cases[] = {
        {2, 1000, kConnectionWelcomed, 1000, true},    {2, 1000, kConnectionWelcomed, 120999, true},
        {2, 1000, kConnectionWelcomed, 121000, false}, {0, 1000, kConnectionWelcomed, 1000, false},
        {3, 1000, kConnectionWelcomed, 1000, false},   {2, 0, kConnectionWelcomed, 1000, false},
        {2, 1000, kConnectionNone, 1000, false},       {2, 1000, kConnectionKicked, 1000, false},
        {2, 5000, kConnectionWelcomed, 1000, true},
    };
    for (const Case& c : cases) {
        r.receive_time = c.receive;
        EXPECT_EQ(RulesActive(r, c.sequence, c.connection, c.now), c.active) << c.sequence << " " << c.now;
    }
    EXPECT_EQ(DensityOfCode(6), 0.5);
    EXPECT_EQ(DensityOfCode(0), -1.0);
    EXPECT_EQ(DensityOfCode(102), -1.0);
}

bool g_install_ok = true;
int g_installs = 0;
bool FakeInstall() {
    ++g_installs;
    return g_install_ok;
}

TEST(RulesFrameTest, ConsoleRuleAdminsAndOutOfRangeValues) {
    TempDocuments docs;
    FakeLimiter limiter;
    limiter.fields[0x1000] = {100.f, 1};
    FakeTraffic traffic;
    FakeKeys keys;
    RulesPorts ports{&limiter, &traffic, &keys, &FakeInstall};
    g_installs = 0;
    RulesLogic logic;
    RulesRecord r;
    r.speed_limit = 90;
    r.console_blocked = 1;
    r.pause_blocked = 1;
    r.density_code = 6;
    r.receive_time = 1000;
    RulesInput in;
    in.have_rules = true;
    in.sequence = 2;
    in.rules = &r;
    in.connection_state = kConnectionWelcomed;
    in.own = {true, true, false, 1000, 5.0, 5.0, 20.f};
    uint64_t now = 1000;
    for (int i = 0; i < 5; ++i) {
        in.own.write_time = now;
        logic.Frame(ports, in, now += 1000);
    }
    EXPECT_TRUE(logic.console.rule_on.load());
    EXPECT_EQ(g_installs, 1);
    EXPECT_EQ(limiter.Speed(), 90.f);
    EXPECT_TRUE(logic.pause.blocking);
    EXPECT_EQ(traffic.commands, std::vector<std::string>{"g_traffic 0.5"});
    // An admin types freely.
    in.admin = true;
    logic.Frame(ports, in, now += 16);
    EXPECT_FALSE(logic.console.rule_on.load());
    in.admin = false;
    // Shared traffic: own AI traffic off.
    in.shared_traffic = true;
    in.own.write_time = now;
    logic.Frame(ports, in, now += 16);
    EXPECT_EQ(traffic.commands.back(), "g_traffic 0");
    in.shared_traffic = false;

    // Values out of range apply nothing that was not asked for.
    RulesRecord bad = r;
    bad.speed_limit = -5;
    bad.density_code = 500;
    bad.pause_blocked = 7;
    bad.console_blocked = 2;
    in.rules = &bad;
    in.sequence = 4;
    in.own.write_time = now;
    logic.Frame(ports, in, now += 16);
    EXPECT_EQ(limiter.Speed(), 100.f);
    EXPECT_FALSE(logic.pause.blocking);
    EXPECT_FALSE(logic.console.rule_on.load());
    EXPECT_EQ(traffic.commands.back(), "g_traffic 0.8");

    // A filter that cannot be installed leaves the rule off and is not tried again.
    RulesLogic second;
    FakeLimiter limiter2;
    FakeTraffic traffic2;
    FakeKeys keys2;
    RulesPorts ports2{&limiter2, &traffic2, &keys2, &FakeInstall};
    g_install_ok = false;
    g_installs = 0;
    in.rules = &r;
    for (int i = 0; i < 3; ++i) second.Frame(ports2, in, now += 16);
    EXPECT_EQ(g_installs, 1);
    EXPECT_FALSE(second.console.rule_on.load());
    g_install_ok = true;

    // The rules grow old: everything comes back within two minutes.
    r.pause_blocked = 1;
    in.rules = &r;
    in.sequence = 6;
    in.own.write_time = now;
    logic.Frame(ports, in, now += 16);
    EXPECT_EQ(limiter.Speed(), 90.f);
    in.own.write_time = r.receive_time + kRulesMaxAgeMs;
    logic.Frame(ports, in, r.receive_time + kRulesMaxAgeMs);
    EXPECT_EQ(limiter.Speed(), 100.f);
    EXPECT_FALSE(logic.pause.blocking);
    EXPECT_FALSE(logic.console.rule_on.load());
    logic.Stop(ports);
    EXPECT_FALSE(keys.AnyHeld());
}

}  // namespace
}  // namespace vorlan
