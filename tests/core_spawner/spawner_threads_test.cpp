// The spawner's entry points on the threads that call them in the game, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/remote/sounds.h"
#include "core/remote/spawner.h"
#include "foundation/log.h"
#include "tests/core_spawner/fake_game_world.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr float kIdentity[4] = {1, 0, 0, 0};

TEST(SpawnerThreads, RequestsUpdatesRendersFramesAndHornsMeetOnlyUnderTheirLocks) {
    test::TempDocuments docs;
    std::filesystem::create_directories(docs.Data());
    OpenLog(L"core");
    test::FakeGameWorld world;
    SpawnerSettings settings;
    settings.horn_path = "/standaard/toeter";
    settings.engine_path = "/standaard/motor";
    Spawner spawner(world, settings);
    // The player's own horns are read in the frame and in every pose the game asks for.
    OwnHorns horns(world, spawner);
    world.Poke<uintptr_t>(world.actor + 124720, 0x90000);
    world.Poke<uint32_t>(0x90000 + 248, 2);
    struct Pose {
        static bool At(void* horns, uint32_t id, double p[3], float q[4]) {
            static_cast<OwnHorns*>(horns)->Step("spelfase");
            p[0] = id * 10.0;
            p[1] = p[2] = 0;
            for (int i = 0; i < 4; ++i) q[i] = kIdentity[i];
            return true;
        }
    };
    spawner.SetPoseProvider({&Pose::At, &horns});
    constexpr int kRounds = 300;
    // The frame and render loops stop at the pipeline's end or after this many turns: the fake
    // records every call, and unbounded spinning under a slow sanitizer ran it into gigabytes.
    constexpr int kTurns = 20000;
    std::atomic<bool> done{false};

    std::thread pipeline([&] {
        for (int round = 0; round < kRounds; ++round) {
            uint32_t id = 1 + round % 40;
            spawner.RequestVehicle(id, round % 2 ? "/a.sii" : nullptr);
            spawner.SetPlacement(id, id, 0, 0, kIdentity);
            spawner.SetLights(id, 0x23);
            spawner.SetHorn(id, round % 2 == 0);
            spawner.SetEngine(id, round % 3 ? 900.0f : 0.0f, 0.5f);
            const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
            spawner.SetTrailer(id, "/tr.sii", round % 3 != 0, &behind);
            if (round % 5 == 0) spawner.RemoveVehicle(1 + (round * 7) % 40);
        }
    });
    std::thread update([&] {
        for (int round = 0; round < kRounds; ++round) {
            spawner.AfterActorUpdate();
            spawner.AfterPublish();
        }
    });
    std::thread render([&] {
        for (int turn = 0; turn < kTurns && !done; ++turn) {
            spawner.AfterRender(0xC0, 1);
            spawner.AfterLightRound(0x11);
            std::this_thread::yield();
        }
    });
    // A second render thread: the game renders its views on more than one.
    std::thread render2([&] {
        for (int turn = 0; turn < kTurns && !done; ++turn) {
            spawner.AfterRender(0xC0, 2);
            std::this_thread::yield();
        }
    });
    std::thread frame([&] {
        for (int turn = 0; turn < kTurns && !done; ++turn) {
            spawner.FrameStep(false);
            (void)spawner.IsDrivingView(false);
            (void)horns.Step("tekenlus");
            std::this_thread::yield();
        }
    });
    pipeline.join();
    update.join();
    done = true;
    render.join();
    render2.join();
    frame.join();

    EXPECT_LE(spawner.SlotsTaken(), kSpawnSlots);
    spawner.BeforeActorTeardown(world.actor);
    EXPECT_EQ(spawner.SlotsTaken(), 0);
    EXPECT_TRUE(world.alive.empty()) << "every vehicle built was released";
    for (const auto& [event, playing] : world.playing) EXPECT_FALSE(playing) << "event " << event << " still plays";
}

}  // namespace
}  // namespace vorlan
