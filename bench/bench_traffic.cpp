// Shared traffic's costs on the game's threads: the AI-update detour (no copy active, 48 copies
// active) against a direct call of the game's update, and VerkeerUpdate as the boss with 4,096
// listed cars and as a receiver with 1,024 new ring entries. The game side is flat arrays, so the
// figures are the traffic code's own. And the copies' quality: 64 cars published 8 times a second
// for 10 minutes through the real ring, tracks and copies (seeded network trouble), against a
// baseline that jumps each copy to the newest sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/world/traffic_logic.h"
#include "protocol/access.h"

namespace vorlan {
namespace {

constexpr uintptr_t kAiVtable = 0xA1000;

struct BenchCar {
    uint32_t game_id = 0, kind = 0;
    SectorPlacement placement;
    uint64_t updates = 0;
};

// The game's AI update as the detour passes it on: a small function the compiler may not inline.
__attribute__((noinline)) void GameAiUpdate(BenchCar* car) {
    ++car->updates;
    benchmark::ClobberMemory();
}

class BenchGame final : public TrafficGame {
public:
    explicit BenchGame(size_t cars) : cars_(cars) {
        for (size_t i = 0; i < cars; ++i) {
            const double angle = 0.001 * static_cast<double>(i);
            const float q[4] = {1, 0, 0, 0};
            cars_[i].game_id = static_cast<uint32_t>(i + 1);
            cars_[i].kind = static_cast<uint32_t>(i % 8);
            cars_[i].placement = ToSectorPlacement(1000 + 900 * std::cos(angle), 10, 2000 + 900 * std::sin(angle), q);
        }
    }
    TrafficVehicle Vehicle(size_t i) { return reinterpret_cast<TrafficVehicle>(&cars_[i]); }
    BenchCar* Car(TrafficVehicle v) { return reinterpret_cast<BenchCar*>(v); }

    double now = 100000;
    uint64_t tick = 500000;

    void Lookup(TrafficLookups* out) override {
        out->manager = out->vtable = out->road = out->spawn = out->remove = out->physics = true;
    }
    AiHookResult HookAiUpdate(int*, uint64_t*) override { return AiHookResult::Installed; }
    double NowMs() override { return now; }
    uint64_t TickMs() override { return tick; }
    bool ClockOffset(int64_t* out) override {
        *out = 0;
        return true;
    }
    bool ReadList(TrafficList* out) override {
        out->count = static_cast<uint32_t>(std::min<size_t>(cars_.size() + spawned_.size(), kMaxListedVehicles));
        for (uint32_t i = 0; i < out->count; ++i)
            out->vehicles[i] = i < cars_.size() ? Vehicle(i) : spawned_[i - cars_.size()];
        out->kinds = 8;
        return true;
    }
    uintptr_t AiVtable() override { return kAiVtable; }
    bool Vtable(TrafficVehicle, uintptr_t* out) override {
        *out = kAiVtable;
        return true;
    }
    bool ReadCar(TrafficVehicle v, TrafficCarFacts* out) override {
        const BenchCar* c = Car(v);
        out->game_id = c->game_id;
        out->kind = c->kind;
        out->stored = c->placement;
        out->physics = 1;
        return true;
    }
    bool SlotPlacement(TrafficVehicle v, SectorPlacement* out) override {
        *out = Car(v)->placement;
        return true;
    }
    bool SetPlacement(TrafficVehicle v, const SectorPlacement& p) override {
        Car(v)->placement = p;
        return true;
    }
    bool PhysicsSwitchKnown() override { return true; }
    bool PhysicsOff(TrafficVehicle) override { return true; }
    bool LaneOf(TrafficVehicle, TrafficLane* lane, float* position) override {
        lane->lane = 1;
        lane->length = 100;
        *position = 50;
        return true;
    }
    bool FindRoad(const SectorPlacement&, float, uintptr_t* road) override {
        *road = 1;
        return true;
    }
    bool FindLane(uintptr_t, const SectorPlacement&, TrafficLane* out, float* position) override {
        out->lane = 1;
        out->length = 100;
        *position = 0;
        return true;
    }
    bool Spawn(uint32_t kind, const TrafficLane&, float, uint32_t) override {
        auto* c = new BenchCar;
        c->kind = kind;
        c->game_id = 100000 + static_cast<uint32_t>(spawned_.size());
        owned_.emplace_back(c);
        spawned_.push_back(reinterpret_cast<TrafficVehicle>(c));
        return true;
    }
    bool Remove(TrafficVehicle) override { return true; }
    bool RunAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) override {
        GameAiUpdate(Car(v));
        return true;
    }
    void PassAiUpdate(TrafficVehicle v, uintptr_t, uintptr_t) override { GameAiUpdate(Car(v)); }
    void ReportFault(const char*) override {}
    uint64_t Rva(uintptr_t a) override { return a; }

    std::vector<TrafficVehicle> spawned_;

private:
    std::vector<BenchCar> cars_;
    std::vector<std::unique_ptr<BenchCar>> owned_;
};

struct Rig {
    explicit Rig(size_t cars) : game(cars), block(std::make_unique<TrafficBlock>()) {
        ResetBlock(*block, kTrafficBlockVersion);
        traffic = std::make_unique<Traffic>(game, TrafficSettings{}, block.get());
        const double p[3] = {1000, 0, 2000};
        traffic->FrameStep(p, true);
    }
    void Roles(uint32_t leader) {
        StoreField(block->shared, 1u);
        StoreField(block->leader, leader);
        StoreField(block->roles_time, game.tick);
    }
    void PushRing(uint32_t entries, uint32_t cars) {
        for (uint32_t i = 0; i < entries; ++i) {
            TrafficSample s{};
            s.ts = static_cast<uint64_t>(game.now) - (entries - i);
            s.vehicle_id = 1 + i % cars;
            s.kind = 1;
            s.x = 1000 + i % cars;
            s.y = 10;
            s.z = 2000 + 0.01 * i;
            s.q[0] = 1;
            PushTrafficSample(*block, s);
        }
    }
    BenchGame game;
    std::unique_ptr<TrafficBlock> block;
    std::unique_ptr<Traffic> traffic;
};

void BM_AiUpdate_DirectCall(benchmark::State& state) {
    BenchGame game(1);
    BenchCar* car = game.Car(game.Vehicle(0));
    for (auto _ : state) GameAiUpdate(car);
}
BENCHMARK(BM_AiUpdate_DirectCall);

void BM_AiUpdate_Detour_NoCopyActive(benchmark::State& state) {
    Rig rig(1);
    const TrafficVehicle v = rig.game.Vehicle(0);
    for (auto _ : state) rig.traffic->AiUpdate(v, 0, 0);
}
BENCHMARK(BM_AiUpdate_Detour_NoCopyActive);

// 48 copies active (a receiver with 48 received cars): the game's own car searches all 48 and
// passes on; a copy takes its placement.
Rig* ReceiverWith48Copies() {
    static Rig* rig = [] {
        auto* r = new Rig(1);
        r->Roles(0);
        for (int round = 0; round < 4; ++round) {
            r->PushRing(48, 48);
            r->game.now += 125;
            r->game.tick += 125;
            r->Roles(0);
            r->traffic->Update();
        }
        return r;
    }();
    return rig;
}

void BM_AiUpdate_Detour_48Copies_OwnCar(benchmark::State& state) {
    Rig* rig = ReceiverWith48Copies();
    if (rig->traffic->ActiveHookEntries() != 48) state.SkipWithError("not 48 copies");
    const TrafficVehicle v = rig->game.Vehicle(0);
    for (auto _ : state) rig->traffic->AiUpdate(v, 0, 0);
}
BENCHMARK(BM_AiUpdate_Detour_48Copies_OwnCar);

void BM_AiUpdate_Detour_48Copies_Copy(benchmark::State& state) {
    Rig* rig = ReceiverWith48Copies();
    if (rig->game.spawned_.size() < 48) state.SkipWithError("not 48 copies");
    const TrafficVehicle v = rig->game.spawned_.back();
    for (auto _ : state) rig->traffic->AiUpdate(v, 0, 0);
}
BENCHMARK(BM_AiUpdate_Detour_48Copies_Copy);

void BM_VerkeerUpdate_Boss_4096Cars(benchmark::State& state) {
    Rig rig(kMaxListedVehicles);
    for (auto _ : state) {
        rig.game.now += 125;  // every update collects and publishes
        rig.game.tick += 125;
        rig.Roles(1);
        rig.traffic->Update();
    }
}
BENCHMARK(BM_VerkeerUpdate_Boss_4096Cars)->Unit(benchmark::kMicrosecond);

void BM_VerkeerUpdate_Receiver_1024Entries(benchmark::State& state) {
    Rig rig(0);
    rig.Roles(0);
    for (auto _ : state) {
        state.PauseTiming();
        rig.game.now += 125;
        rig.game.tick += 125;
        rig.Roles(0);
        rig.PushRing(1024, 48);
        state.ResumeTiming();
        rig.traffic->Update();
    }
}
BENCHMARK(BM_VerkeerUpdate_Receiver_1024Entries)->Unit(benchmark::kMicrosecond);

// ---- Quality of the copies ------------------------------------------------------------------------

constexpr double kQualityMs = 600000;  // ten minutes
constexpr double kBatchEveryMs = 125;
constexpr double kQualityFrameMs = 1000.0 / 60.0;
constexpr double kQualityLatencyMs = 30;
constexpr int kQualityCars = 64;

enum class Trouble { Clean, Loss5, Jitter40, Burst300 };

// Car i drives a circle of its own at its own speed.
struct TrueCar {
    double radius, speed, phase;
    void At(double ms, double out[3]) const {
        const double a = phase + speed * ms / 1000.0 / radius;
        out[0] = 1000 + radius * std::cos(a);
        out[1] = 10;
        out[2] = 2000 + radius * std::sin(a);
    }
};

struct Batch {
    double sent, arrives;
};

std::vector<Batch> Batches(Trouble trouble) {
    std::mt19937 rng(20270104);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Batch> out;
    for (double sent = 0; sent <= kQualityMs; sent += kBatchEveryMs) {
        double latency = kQualityLatencyMs;
        if (trouble == Trouble::Loss5 && unit(rng) < 0.05) continue;
        if (trouble == Trouble::Jitter40) latency += unit(rng) * 40;
        // Every 30 s the link stalls for 300 ms and then delivers what it held at once.
        const double in_burst = std::fmod(sent, 30000.0);
        if (trouble == Trouble::Burst300 && in_burst >= 20000 && in_burst < 20300)
            latency = 20300 - in_burst + kQualityLatencyMs;
        out.push_back({sent, sent + latency});
    }
    std::stable_sort(out.begin(), out.end(), [](const Batch& a, const Batch& b) { return a.arrives < b.arrives; });
    return out;
}

struct CopyQuality {
    double p95_error = 0, still_share = 0;
    int copies = 0;
};

double Percentile95(std::vector<double>& v) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

// Ours: the receiver's copies, shown at now - 250 ms, measured against each car's true place then.
// The baseline: each copy jumps to the newest sample, measured against its car's true place at that
// sample's own average age (so neither is blamed for its delay, only for its error around it).
CopyQuality Replay(Trouble trouble, bool baseline) {
    TrueCar cars[kQualityCars];
    for (int i = 0; i < kQualityCars; ++i) cars[i] = {60.0 + 7 * i, 8.0 + (i % 9) * 2.0, 0.37 * i};
    const std::vector<Batch> batches = Batches(trouble);
    Rig rig(0);
    const double epoch = rig.game.now;
    struct Newest {
        double time = -1, x = 0, z = 0;
    } newest[kQualityCars];
    double last_shown[kQualityCars][2] = {};
    bool shown_before[kQualityCars] = {};
    std::vector<double> errors;
    errors.reserve(static_cast<size_t>(kQualityMs / kQualityFrameMs) * 48);
    long frames = 0, still = 0;
    size_t next = 0;
    // The baseline's average age is measured first, so its error can be taken around it.
    double baseline_age = 0;
    if (baseline) {
        double sum = 0;
        size_t n = 0, k = 0;
        double latest = -1;
        for (double now = 0; now <= kQualityMs; now += kQualityFrameMs) {
            while (k < batches.size() && batches[k].arrives <= now) latest = std::max(latest, batches[k++].sent);
            if (latest >= 0 && now > 3000) {
                sum += now - latest;
                ++n;
            }
        }
        baseline_age = n ? sum / static_cast<double>(n) : 0;
    }
    for (double now = 0; now <= kQualityMs; now += kQualityFrameMs) {
        rig.game.now = epoch + now;
        rig.game.tick = static_cast<uint64_t>(rig.game.now);
        while (next < batches.size() && batches[next].arrives <= now) {
            const Batch& b = batches[next++];
            for (int i = 0; i < kQualityCars; ++i) {
                double p[3];
                cars[i].At(b.sent, p);
                if (baseline) {
                    if (b.sent > newest[i].time) newest[i] = {b.sent, p[0], p[2]};
                    continue;
                }
                TrafficSample s{};
                s.ts = static_cast<uint64_t>(epoch + b.sent);
                s.receive_time = static_cast<uint64_t>(epoch + b.arrives);
                s.vehicle_id = static_cast<uint32_t>(i + 1);
                s.kind = 1;
                s.x = p[0];
                s.y = p[1];
                s.z = p[2];
                s.q[0] = 1;
                PushTrafficSample(*rig.block, s);
            }
        }
        if (!baseline) {
            rig.Roles(0);
            rig.traffic->Update();
        }
        if (now < 3000) continue;  // the copies are built and the tracks filled
        for (int i = 0; i < kQualityCars; ++i) {
            double shown[2];
            double truth[3];
            if (baseline) {
                if (newest[i].time < 0) continue;
                shown[0] = newest[i].x;
                shown[1] = newest[i].z;
                cars[i].At(now - baseline_age, truth);
            } else {
                const VerkeerCopy c = rig.traffic->CopyOf(static_cast<uint32_t>(i + 1));
                if (!c.vehicle) continue;
                double w[3];
                ToWorld(rig.game.Car(c.vehicle)->placement, w);
                shown[0] = w[0];
                shown[1] = w[2];
                cars[i].At(now - kReceiverDelayMs, truth);
            }
            errors.push_back(std::hypot(shown[0] - truth[0], shown[1] - truth[2]));
            if (shown_before[i]) {
                ++frames;
                if (std::hypot(shown[0] - last_shown[i][0], shown[1] - last_shown[i][1]) < 1e-4) ++still;
            }
            shown_before[i] = true;
            last_shown[i][0] = shown[0];
            last_shown[i][1] = shown[1];
        }
    }
    CopyQuality q;
    q.p95_error = Percentile95(errors);
    q.still_share = frames ? static_cast<double>(still) / static_cast<double>(frames) : 0;
    for (int i = 0; i < kQualityCars; ++i) q.copies += shown_before[i] ? 1 : 0;
    return q;
}

void RunCopyQuality(benchmark::State& state, Trouble trouble, bool baseline) {
    CopyQuality q;
    for (auto _ : state) {
        q = Replay(trouble, baseline);
        benchmark::DoNotOptimize(q);
    }
    state.counters["p95_error_m"] = q.p95_error;
    state.counters["still_share"] = q.still_share;
    state.counters["cars_shown"] = q.copies;
}

void BM_TrafficCopies(benchmark::State& state, Trouble trouble) { RunCopyQuality(state, trouble, false); }
void BM_NewestSample(benchmark::State& state, Trouble trouble) { RunCopyQuality(state, trouble, true); }

#define VORLAN_TRAFFIC_QUALITY(name, trouble)                                                         \
    BENCHMARK_CAPTURE(BM_TrafficCopies, name, trouble)->Unit(benchmark::kMillisecond)->Iterations(1); \
    BENCHMARK_CAPTURE(BM_NewestSample, name, trouble)->Unit(benchmark::kMillisecond)->Iterations(1)

VORLAN_TRAFFIC_QUALITY(clean, Trouble::Clean);
VORLAN_TRAFFIC_QUALITY(loss5, Trouble::Loss5);
VORLAN_TRAFFIC_QUALITY(jitter40, Trouble::Jitter40);
VORLAN_TRAFFIC_QUALITY(burst300, Trouble::Burst300);

}  // namespace
}  // namespace vorlan
