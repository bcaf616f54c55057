// The AI-update detour on several game threads while the traffic update builds, moves and removes
// copies: the hook table is the only state they share (the tsan preset runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

#include "core/world/traffic_logic.h"
#include "foundation/log.h"
#include "protocol/access.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr size_t kPool = 64;

// The update thread alone reads the list and spawns; the detour threads only count their calls.
class ThreadedWorld final : public TrafficGame {
public:
    ThreadedWorld() {
        for (size_t i = 0; i < kPool; ++i) placements[i] = ToSectorPlacement(1000, 10, 2000 + double(i), kIdentity);
    }
    static constexpr float kIdentity[4] = {1, 0, 0, 0};
    TrafficVehicle Vehicle(size_t i) const { return 0x10000 + i * 0x100; }
    size_t Index(TrafficVehicle v) const { return (v - 0x10000) / 0x100; }

    double now = 100000;
    uint64_t tick = 500000;
    std::vector<TrafficVehicle> list;
    size_t next = 0;
    SectorPlacement placements[kPool];
    std::atomic<long> own_updates{0}, copy_updates{0}, placed{0};
    std::atomic<bool> is_copy[kPool] = {};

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
        out->count = static_cast<uint32_t>(list.size());
        std::copy(list.begin(), list.end(), out->vehicles);
        out->kinds = 4;
        return true;
    }
    uintptr_t AiVtable() override { return 1; }
    bool Vtable(TrafficVehicle, uintptr_t* out) override {
        *out = 1;
        return true;
    }
    bool ReadCar(TrafficVehicle v, TrafficCarFacts* out) override {
        out->game_id = static_cast<uint32_t>(Index(v) + 1);
        out->kind = 1;
        out->stored = placements[Index(v)];
        return true;
    }
    bool SlotPlacement(TrafficVehicle v, SectorPlacement* out) override {
        *out = placements[Index(v)];
        return true;
    }
    bool SetPlacement(TrafficVehicle, const SectorPlacement&) override {
        placed.fetch_add(1);
        return true;
    }
    bool PhysicsSwitchKnown() override { return true; }
    bool PhysicsOff(TrafficVehicle) override { return true; }
    bool LaneOf(TrafficVehicle, TrafficLane*, float*) override { return false; }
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
    bool Spawn(uint32_t, const TrafficLane&, float, uint32_t) override {
        if (next < kPool) {
            is_copy[next] = true;
            list.push_back(Vehicle(next++));
        }
        return true;
    }
    bool Remove(TrafficVehicle v) override {
        list.erase(std::remove(list.begin(), list.end(), v), list.end());
        return true;
    }
    bool RunAiUpdate(TrafficVehicle, uintptr_t, uintptr_t) override {
        copy_updates.fetch_add(1);
        return true;
    }
    void PassAiUpdate(TrafficVehicle, uintptr_t, uintptr_t) override { own_updates.fetch_add(1); }
    void ReportFault(const char*) override {}
    uint64_t Rva(uintptr_t a) override { return a; }
};

TEST(TrafficThreads, TheDetourOnGameThreadsMeetsTheUpdateOnlyAtTheHookTable) {
    test::TempDocuments docs;
    std::filesystem::create_directories(docs.Data());
    OpenLog(L"core");
    ThreadedWorld world;
    auto block = std::make_unique<TrafficBlock>();
    ResetBlock(*block, kTrafficBlockVersion);
    Traffic traffic(world, TrafficSettings{}, block.get());
    const double player[3] = {1000, 0, 2000};
    traffic.FrameStep(player, true);

    std::atomic<bool> done{false};
    std::vector<std::thread> game_threads;
    for (int t = 0; t < 3; ++t) {
        game_threads.emplace_back([&] {
            while (!done.load()) {
                for (size_t i = 0; i < kPool; ++i) traffic.AiUpdate(world.Vehicle(i), 0, 0);
            }
        });
    }
    // Cars come and go: 48 tracks, then none (their copies removed), again and again.
    for (int round = 0; round < 40; ++round) {
        for (int step = 0; step < 10; ++step) {
            world.now += 50;
            world.tick += 50;
            StoreField(block->shared, 1u);
            StoreField(block->leader, 0u);
            StoreField(block->roles_time, world.tick);
            if (round % 2 == 0) {
                for (uint32_t id = 1; id <= 48; ++id) {
                    TrafficSample s{};
                    s.ts = static_cast<uint64_t>(world.now);
                    s.vehicle_id = id;
                    s.kind = 1;
                    s.x = 1000;
                    s.y = 10;
                    s.z = 2000 + id + world.now / 1000;
                    s.q[0] = 1;
                    PushTrafficSample(*block, s);
                }
            } else {
                world.now += 400;  // the tracks time out
                world.tick += 400;
            }
            traffic.Update();
        }
        // On a loaded machine the game threads may not have run at all yet: give them the copies
        // for a while (bounded) before they go again.
        if (round % 2 == 0) {
            const long before = world.copy_updates.load();
            for (int wait = 0; wait < 50 && world.copy_updates.load() == before; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    done = true;
    for (std::thread& t : game_threads) t.join();
    EXPECT_GT(world.copy_updates.load(), 0);
    EXPECT_GT(world.own_updates.load(), 0);
    EXPECT_GT(world.placed.load(), 0);
    CloseLog();
}

}  // namespace
}  // namespace vorlan
