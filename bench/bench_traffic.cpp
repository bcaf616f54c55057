// Shared traffic's costs on the game's threads: the AI-update detour (no copy active, 48 copies
// active) against a direct call of the game's update, and VerkeerUpdate as the boss with 4,096
// listed cars and as a receiver with 1,024 new ring entries. The game side is flat arrays, so the
// figures are the traffic code's own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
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

}  // namespace
}  // namespace vorlan
