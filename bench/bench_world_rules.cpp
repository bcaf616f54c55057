// The server's rules and world: a typed line through the console filter against the plain call of
// the console function, and the frame steps of both with everything applied against an empty step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/world/rules_logic.h"
#include "core/world/world_logic.h"
#include "protocol/access.h"

namespace {

using namespace vorlan;

// Ten harmless commands, 200 characters.
std::string TenCommands() {
    std::string line =
        "echo one; g_traffic 1.5; r_vsync 1; g_minicon 1; s_music 0; echo two; g_fps 1; ui_scale 1.2; "
        "camera 1; echo three four five six seven eight nine ten eleven";
    while (line.size() < 200) line += ' ';
    line.resize(200);
    return line;
}

__attribute__((noinline)) int64_t VORLAN_GAME_ABI GameConsole(const char** cell, int64_t mode) {
    benchmark::DoNotOptimize(*cell);
    return mode;
}

void BM_ConsolePlainCall(benchmark::State& st) {
    const std::string line = TenCommands();
    const char* text = line.c_str();
    GameConsoleFunction game = &GameConsole;
    benchmark::DoNotOptimize(game);
    for (auto _ : st) benchmark::DoNotOptimize(game(&text, -1));
}
BENCHMARK(BM_ConsolePlainCall);

void BM_ConsoleFilter(benchmark::State& st) {
    const std::string line = TenCommands();
    const char* text = line.c_str();
    ConsoleFilterState state;
    state.game.store(&GameConsole);
    state.rule_on.store(true);
    if (!RefusedConsoleWord(line).empty()) st.SkipWithError("the line must pass");
    for (auto _ : st) benchmark::DoNotOptimize(FilterConsoleLine(state, &text, -1));
}
BENCHMARK(BM_ConsoleFilter);

// ---- Frame steps ---------------------------------------------------------------------------------

struct Limiter : LimiterPort {
    float speed = 100;
    uint8_t on = 1;
    bool Found() override { return true; }
    uintptr_t Object() override { return 0x1000; }
    bool Read(uintptr_t, float& s, uint8_t& o) override {
        s = speed;
        o = on;
        return true;
    }
    bool Write(uintptr_t, float s, uint8_t o) override {
        speed = s;
        on = o;
        return true;
    }
    bool OwnActive() override { return true; }
};

struct Traffic : TrafficPort {
    bool ConsoleReady() override { return true; }
    void Run(const std::string&) override {}
    std::string ReadOwn() override { return "1"; }
    void SaveOwn(const std::string&) override {}
    void ClearOwn() override {}
};

struct Keys : KeyPort {
    std::vector<uint8_t> BuildKeys() override { return {0x01, 0xC5}; }
    void Withhold(uint8_t, bool) override {}
    int WithheldPresses() override { return 0; }
};

struct Sky : WorldPort {
    int32_t control = 0, minute = 0;
    bool ConsoleReady() override { return true; }
    void Queue(const std::string&) override {}
    bool SkyFound() override { return true; }
    bool HasSky() override { return true; }
    bool ReadControl(int32_t& w) override {
        w = control;
        return true;
    }
    bool WriteControl(int32_t w) override {
        control = w;
        return true;
    }
    bool SetTime(uint32_t m) override {
        minute = static_cast<int32_t>(m);
        return true;
    }
    bool ReadMinute(int32_t& m) override {
        m = minute;
        return true;
    }
    int RedirectDashboard() override { return 0; }
};

bool Installed() { return true; }

__attribute__((noinline)) void EmptyStep(uint64_t now) { benchmark::DoNotOptimize(now); }

void BM_WorldFrameEmptyStep(benchmark::State& st) {
    uint64_t now = 1000000;
    for (auto _ : st) EmptyStep(now += 16);
}
BENCHMARK(BM_WorldFrameEmptyStep);

// Both frame steps with the limiter, the withheld keys, the console rule, the density, the weather
// and the sky applied (the steady state of a drive), one frame every 16 ms of the injected clock.
void BM_WorldFrameApplied(benchmark::State& st) {
    Limiter limiter;
    Traffic traffic;
    Keys keys;
    Sky sky;
    RulesPorts ports{&limiter, &traffic, &keys, &Installed};
    RulesLogic rules;
    WorldLogic world;
    RulesRecord r;
    r.speed_limit = 90;
    r.pause_blocked = 1;
    r.console_blocked = 1;
    r.density_code = 6;
    WorldRecord w;
    w.weather = 1;
    w.time = 480;
    w.scale = 0;  // the minute stands, so that no hourly log line falls into the measurement
    RulesInput in;
    in.have_rules = true;
    in.sequence = 2;
    in.rules = &r;
    in.connection_state = kConnectionWelcomed;
    in.own = {true, true, false, 0, 10.0, 10.0, 20.f};
    uint64_t now = 1000000;
    // Up to the steady state: everything applied, the first log lines written.
    for (int i = 0; i < 1000; ++i) {
        now += 16;
        r.receive_time = w.receive_time = in.own.write_time = now;
        rules.Frame(ports, in, now);
        world.Frame(sky, true, &w, 2, now);
    }
    if (!rules.limiter.applied || !rules.pause.blocking || sky.control != kSkyOurs) st.SkipWithError("not applied");
    for (auto _ : st) {
        now += 16;
        r.receive_time = w.receive_time = in.own.write_time = now;
        rules.Frame(ports, in, now);
        world.Frame(sky, true, &w, 2, now);
    }
}
BENCHMARK(BM_WorldFrameApplied);

}  // namespace
