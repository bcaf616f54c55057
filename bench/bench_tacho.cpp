// The tachograph's share of a frame, and the cost of saving its card: the whole-file replacement
// (flushed, then moved over the old file) against writing the nine keys into the profile file
// one by one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/tacho/tacho_logic.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {
namespace {

std::filesystem::path BenchFolder() {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorlan_bench_tacho_" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(folder);
    return folder;
}

TachoCard SampleCard() {
    TachoCard card;
    card.laatste = 123456;
    card.stand.rij = 200;
    card.stand.pauze = 0;
    card.stand.dag = 450;
    card.stand.week = 2100;
    card.stand.vorigeweek = 2400;
    card.stand.verlengd = 1;
    return card;
}

// Baseline: a frame without a snapshot (menus, loading) returns at once.
void BM_TachoUpdateNoSnapshot(benchmark::State& state) {
    TachoCard card = SampleCard();
    TachoNow now{.real_minutes = 0, .local_clock = 0, .tick_ms = 1000};
    for (auto _ : state) {
        TachoEffects effects = TachoUpdate(card, nullptr, now);
        benchmark::DoNotOptimize(effects);
    }
}
BENCHMARK(BM_TachoUpdateNoSnapshot);

// A driving frame: mostly within the same minute, so only limits and the warning are redone.
void BM_TachoUpdateDriving(benchmark::State& state) {
    TachoCard card = SampleCard();
    card.last_save_ms = ~0ull >> 1;  // keep saves out of the measurement
    TachoSnapshot snapshot{.version = 4, .paused = false, .speed = 20, .game_time = 123456};
    TachoNow now{.real_minutes = 0, .local_clock = 0, .tick_ms = 1000};
    uint64_t frame = 0;
    for (auto _ : state) {
        if (++frame % 3600 == 0) ++snapshot.game_time;  // a game minute every 3600 frames
        TachoEffects effects = TachoUpdate(card, &snapshot, now);
        benchmark::DoNotOptimize(effects);
    }
}
BENCHMARK(BM_TachoUpdateDriving);

// Baseline for the save: the nine keys through the profile-file functions.
void BM_TachoSaveProfileKeys(benchmark::State& state) {
    std::filesystem::path file = BenchFolder() / "keys.ini";
    TachoCard card = SampleCard();
    for (auto _ : state) {
        const TachoStand& s = card.stand;
        IniWrite(file, L"tacho", L"echt", L"0");
        IniWrite(file, L"tacho", L"laatste", std::to_wstring(card.laatste));
        IniWrite(file, L"tacho", L"rij", std::to_wstring(s.rij));
        IniWrite(file, L"tacho", L"pauze", std::to_wstring(s.pauze));
        IniWrite(file, L"tacho", L"deel15", s.deel15 ? L"1" : L"0");
        IniWrite(file, L"tacho", L"dag", std::to_wstring(s.dag));
        IniWrite(file, L"tacho", L"week", std::to_wstring(s.week));
        IniWrite(file, L"tacho", L"vorigeweek", std::to_wstring(s.vorigeweek));
        IniWrite(file, L"tacho", L"verlengd", std::to_wstring(s.verlengd));
        ++card.laatste;
    }
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_TachoSaveProfileKeys)->Unit(benchmark::kMicrosecond);

void BM_TachoSaveReplacing(benchmark::State& state) {
    std::filesystem::path file = BenchFolder() / "tacho.ini";
    TachoCard card = SampleCard();
    for (auto _ : state) {
        bool saved = SaveTachoCard(file, card);
        benchmark::DoNotOptimize(saved);
        ++card.laatste;
    }
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_TachoSaveReplacing)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlan
