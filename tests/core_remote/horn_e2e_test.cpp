// Horns end to end in one process, through the real dev server with 10 % loss each way: ten
// stand-in games with the real plug-in press their horns a hundred times each, seeded; their
// cores read the presses as the game shows them (the horn button of the player's actor) and
// publish the horn word, the plug-ins send it, the server relays it (losing some), and the
// watching player's pipeline drives the spawner on a recording game world, which plays and stops
// each truck's horn event. No horn may be left playing once every press is over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/remote/remote_motion.h"
#include "core/remote/remote_vehicles.h"
#include "core/remote/sounds.h"
#include "core/remote/spawner.h"
#include "tests/core_spawner/fake_game_world.h"
#include "tests/devserver/server_process.h"
#include "tests/support/standin_game.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::FakeGameWorld;
using test::StandInGame;
using test::WaitUntil;

constexpr int kDrivers = 10;
constexpr int kPressesEach = 100;
constexpr char kHornPath[] = "/standaard/toeter";

// A pressing player's core: the pipeline publishing the horn word that its own-horn step reads
// from the player's actor. It shows nobody (its sink builds nothing).
struct PressingCore {
    struct Sink final : VehicleSink {
        bool IsWorldReady() override { return true; }
        bool RequestVehicle(uint32_t, const std::string&) override { return false; }
    };
    static constexpr uintptr_t kCoupling = 0x90000;

    PressingCore(RemoteBlock& block, uint64_t seed)
        : spawner(world, SpawnerSettings{}), horns(world, spawner), rng(seed) {
        world.Poke<uintptr_t>(world.actor + 124720, kCoupling);
        Button(false);
        pipeline.SetOwnHornStep([this](bool game_phase) { return horns.Step(game_phase ? "spelfase" : "tekenlus"); });
        RemoteSettings settings;
        settings.echte_trucks = true;
        settings.uiterlijk = false;
        pipeline.Start(settings, &block);
    }
    void Button(bool held) { world.Poke<uint32_t>(kCoupling + 248, held ? 2u : 0u); }
    // Held 50 to 200 ms, then released 250 to 400 ms: each release outlasts the 150 ms a press is
    // published for by at least two states of the plug-in.
    void Frame(uint64_t now) {
        world.now = now;
        if (presses < kPressesEach && now >= next_change) {
            held = !held;
            Button(held);
            if (held) ++presses;
            next_change = now + (held ? std::uniform_int_distribution<int>(50, 200)(rng)
                                      : std::uniform_int_distribution<int>(250, 400)(rng));
        } else if (presses >= kPressesEach && held && now >= next_change) {
            held = false;
            Button(false);
        }
        pipeline.Frame();
    }
    bool Done() const { return presses >= kPressesEach && !held; }

    FakeGameWorld world;
    Spawner spawner;
    OwnHorns horns;
    Sink sink;
    RemotePipeline pipeline{sink, &RemoteNow};
    std::mt19937_64 rng;
    bool held = false;
    int presses = 0;
    uint64_t next_change = 0;
};

SpawnerSettings WatchingSettings() {
    SpawnerSettings s;
    s.driver = false;
    s.horn_path = kHornPath;
    return s;
}

TEST(HornEndToEnd, NoHornIsLeftPlayingAfterAThousandPressesAtTenPercentLoss) {
    const fs::path root = fs::temp_directory_path() / ("vorlan_horn_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root);
    devserver::test::ServerProcess server;
    ASSERT_TRUE(server.Start({"--loss-in", "0.1", "--loss-out", "0.1", "--seed", "27"})) << server.Output();

    StandInGame watcher(root, "w", {"Wim", "0123456789abcdef0123456789abcdef", server.udp_port(), 120, "still", 30});
    std::vector<std::unique_ptr<StandInGame>> games;
    for (int k = 0; k < kDrivers; ++k) {
        char key[33];
        std::snprintf(key, sizeof key, "%032x", k + 1);
        games.push_back(std::make_unique<StandInGame>(
            root, "p" + std::to_string(k),
            test::StandInOptions{"Piet" + std::to_string(k), key, server.udp_port(), 120, "still", 30}));
    }
    ASSERT_TRUE(watcher.Attach()) << watcher.Output();
    for (auto& g : games) ASSERT_TRUE(g->Attach()) << g->Output();
    // A lost welcome is asked for again by the next hello, 3 to 4 s later; with a tenth lost each
    // way one in five tries fails, so among eleven players one needs four tries now and then.
    ASSERT_TRUE(WaitUntil(30000,
                          [&] {
                              for (auto& g : games)
                                  if (g->OwnId() <= 0) return false;
                              return LoadField(watcher.Remote().clock_valid) == 1u;
                          }))
        << [&] {
               std::string why = "clock " + std::to_string(LoadField(watcher.Remote().clock_valid)) + "; ids";
               for (auto& g : games) why += " " + std::to_string(g->OwnId());
               for (auto& g : games)
                   if (g->OwnId() <= 0) why += "\n--- without an id:\n" + g->Output();
               return why + "\n" + server.Output();
           }();

    // The watching player's core: the pipeline driving the spawner on a recording world.
    FakeGameWorld world;
    world.own_placement = ToSectorPlacement(-31250.5, 48.25, 9876.125, SectorPlacement{}.rotation);
    Spawner spawner(world, WatchingSettings());
    SpawnerVehicleSink sink(spawner);
    RemotePipeline pipeline(sink, &RemoteNow);
    RemoteSettings settings;
    settings.echte_trucks = true;
    settings.uiterlijk = false;
    ASSERT_TRUE(pipeline.Start(settings, &watcher.Remote()));
    auto watch_frame = [&] {
        world.now = platform::TickMs();
        world.seconds = static_cast<double>(platform::SteadyMs()) / 1000.0;
        pipeline.Frame();
        spawner.FrameStep(false);
        spawner.AfterActorUpdate();
    };
    std::map<uint32_t, int> ids;  // player id -> driver
    for (int k = 0; k < kDrivers; ++k) ids[static_cast<uint32_t>(games[k]->OwnId())] = k;
    auto all_built = [&] {
        int built = 0;
        for (int i = 0; i < kSpawnSlots; ++i) {
            SpawnSlot s = spawner.Slot(i);
            if (s.in_use && s.truck.built && ids.count(s.id)) ++built;
        }
        return built == kDrivers;
    };
    std::vector<std::unique_ptr<PressingCore>> cores;
    for (int k = 0; k < kDrivers; ++k) cores.push_back(std::make_unique<PressingCore>(games[k]->Remote(), 27 + k));
    const uint64_t warm_up_end = test::SteadyNowMs() + 10000;
    while (test::SteadyNowMs() < warm_up_end && !all_built()) {
        for (auto& c : cores) c->Frame(platform::TickMs());
        watch_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ASSERT_TRUE(all_built()) << "not every pressing player's truck was built";

    // The presses, and every start of a horn on the watcher's side.
    std::map<uint32_t, bool> was_playing;
    std::map<uint32_t, int> heard;
    auto horn_playing = [&](const SpawnSlot& s) { return s.sounds[0].event && world.Playing(s.sounds[0].event); };
    auto done = [&] {
        for (auto& c : cores)
            if (!c->Done()) return false;
        return true;
    };
    const uint64_t presses_end = test::SteadyNowMs() + 90000;
    while (test::SteadyNowMs() < presses_end && !done()) {
        for (auto& c : cores) c->Frame(platform::TickMs());
        watch_frame();
        for (int i = 0; i < kSpawnSlots; ++i) {
            SpawnSlot s = spawner.Slot(i);
            if (!s.in_use || !ids.count(s.id)) continue;
            const bool playing = horn_playing(s);
            if (playing && !was_playing[s.id]) ++heard[s.id];
            was_playing[s.id] = playing;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ASSERT_TRUE(done()) << "the presses did not finish in time";
    // Every release travels through the jitter buffer (at most 600 ms) and the 150 ms of the last
    // press: two seconds later nothing may sound any more.
    const uint64_t settle_end = test::SteadyNowMs() + 2000;
    while (test::SteadyNowMs() < settle_end) {
        for (auto& c : cores) c->Frame(platform::TickMs());
        watch_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    pipeline.Stop();

    int stuck = 0, total_heard = 0, shown = 0;
    for (int i = 0; i < kSpawnSlots; ++i) {
        SpawnSlot s = spawner.Slot(i);
        if (!s.in_use || !ids.count(s.id)) continue;
        ++shown;
        if (horn_playing(s)) ++stuck;
        EXPECT_FALSE(s.horn) << "player " << s.id << " still holds the horn";
        total_heard += heard[s.id];
    }
    int published = 0;
    for (auto& g : games) published += LoadField(g->Remote().horn) != 0 ? 1 : 0;
    std::printf("%d presses, %d heard by the watcher, %d horn(s) left playing\n", kDrivers * kPressesEach, total_heard,
                stuck);
    EXPECT_EQ(shown, kDrivers);
    EXPECT_EQ(published, 0) << "a pressing player still publishes a horn";
    EXPECT_EQ(stuck, 0) << "horns left playing";
    // A press is lost only with all its states (three or more, each lost one time in five).
    EXPECT_GE(total_heard, kDrivers * kPressesEach * 95 / 100);
    EXPECT_LE(total_heard, kDrivers * kPressesEach) << "one press heard as two";
    fs::remove_all(root);
}

}  // namespace
}  // namespace vorlan
