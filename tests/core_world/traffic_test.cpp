// Shared traffic against the fake traffic world: roles from the block, the boss's batch, the
// receiver's copies 250 ms behind, the test mode, the AI-update detour and every failure rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/core_main.h"
#include "core/tablet/tablet.h"
#include "core/tablet/tablet_internal.h"
#include "core/world/traffic.h"
#include "core/world/traffic_logic.h"
#include "foundation/log.h"
#include "protocol/access.h"
#include "tests/core_world/fake_traffic_world.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

using test::FakeCar;
using test::FakeTrafficWorld;

// ---- tracks and settings --------------------------------------------------------------------------

TrackSample At(double time, double x, float qw = 1, float qy = 0) {
    TrackSample s;
    s.time = time;
    s.position[0] = x;
    s.position[1] = 5;
    s.position[2] = -x;
    s.rotation[0] = qw;
    s.rotation[2] = qy;
    return s;
}

TEST(TrafficTrack, FeedingKeepsEightLaterSamplesAndANewKindStartsAgain) {
    VerkeerTrack t;
    t.kind = 1;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(FeedTrack(t, 1, At(100.0 * i, i)));
    EXPECT_EQ(t.count, kTrackSamples);
    EXPECT_DOUBLE_EQ(t.samples[0].time, 200);    // the two oldest went
    EXPECT_FALSE(FeedTrack(t, 1, At(900, 99)));  // not later than the last
    EXPECT_FALSE(FeedTrack(t, 1, At(850, 99)));
    EXPECT_DOUBLE_EQ(t.last_time, 900);
    EXPECT_TRUE(FeedTrack(t, 2, At(50, 3)));  // another kind: the samples of the old one are gone
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.kind, 2u);
}

TEST(TrafficTrack, SamplingIsLinearClampedAndTurnsTheShortWay) {
    VerkeerTrack t;
    const float half = std::sqrt(0.5f);
    FeedTrack(t, 0, At(1000, 0, 1, 0));
    FeedTrack(t, 0, At(2000, 100, half, half));
    // The same rotation given negated must blend like the plain one.
    FeedTrack(t, 0, At(3000, 200, -half, -half));
    struct Case {
        double t, x;
    } cases[] = {{0, 0}, {1000, 0}, {1500, 50}, {2000, 100}, {2750, 175}, {3000, 200}, {9000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        SectorPlacement p;
        ASSERT_TRUE(SampleTrack(t, c.t, &p));
        double w[3];
        ToWorld(p, w);
        EXPECT_NEAR(w[0], c.x, 1e-3);
        EXPECT_NEAR(w[2], -c.x, 1e-3);
        const double n = p.rotation[0] * p.rotation[0] + p.rotation[2] * p.rotation[2];
        EXPECT_NEAR(n, 1.0, 1e-5);
        if (c.t >= 2000) {
            EXPECT_NEAR(std::fabs(p.rotation[0]), half, 1e-5);  // no flip through the far side
        }
    }
    VerkeerTrack empty;
    SectorPlacement p;
    EXPECT_FALSE(SampleTrack(empty, 0, &p));
}

TEST(TrafficSettings, DecimalTextsOutsideTheirRangeKeepTheBuiltInValue) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"3", 3}, {"-5", -5}, {"50", 50}, {"12.5", 12.5}, {"-5.1", 3}, {"51", 3},
                 {"", 3},  {"abc", 3}, {"4x", 3},  {"nan", 3},     {"inf", 3}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(AcceptedDecimal(c.text, -5, 50, 3), c.expected) << c.text;
}

// ---- the feature in a fake world --------------------------------------------------------------------

class TrafficTest : public ::testing::Test {
protected:
    TrafficTest() {
        std::filesystem::create_directories(docs_.Data());
        OpenLog(L"core");
        block_ = std::make_unique<TrafficBlock>();
        ResetBlock(*block_, kTrafficBlockVersion);
        lane_ = world_.AddLane(1000, 2000, 0, 1, 2000);
    }
    ~TrafficTest() override { CloseLog(); }

    void Make(TrafficSettings settings = {}) {
        traffic_ = std::make_unique<Traffic>(world_, settings, block_.get());
        Player(1000, 2000);
    }
    void Player(double x, double z) {
        const double p[3] = {x, 0, z};
        traffic_->FrameStep(p, true);
    }
    void Roles(uint32_t shared, uint32_t leader) {
        StoreField(block_->shared, shared);
        StoreField(block_->leader, leader);
        StoreField(block_->roles_time, world_.tick);
    }
    // Game updates of `ms` each for `total` ms: the AI round, then the traffic step.
    void Run(double total, double ms = 20) {
        for (double t = 0; t < total; t += ms) {
            world_.Drive(*traffic_, ms);
            traffic_->Update();
        }
    }
    // The boss's side as the plug-in relays it: each car's position now, in one batch.
    void Relay(const std::vector<TrafficVehicle>& cars, FakeTrafficWorld& boss) {
        for (TrafficVehicle v : cars) {
            TrafficSample s{};
            s.ts = static_cast<uint64_t>(world_.now) + static_cast<uint64_t>(world_.clock_offset);
            s.receive_time = static_cast<uint64_t>(world_.now);
            const FakeCar& c = boss.Car(v);
            s.vehicle_id = c.game_id;
            s.kind = c.kind;
            double w[3];
            ToWorld(c.placement, w);
            s.x = w[0];
            s.y = w[1];
            s.z = w[2];
            std::memcpy(s.q, c.placement.rotation, sizeof(s.q));
            PushTrafficSample(*block_, s);
        }
    }
    // Line ends as written on this platform ("\r\n" on Windows) are read as "\n".
    std::string LogText() {
        std::string text = test::ReadFile(LogFilePath());
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    int CountLogged(const std::string& text) {
        const std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The listed vehicles that are copies (spawned by the feature).
    std::vector<TrafficVehicle> Spawned(size_t own) {
        return std::vector<TrafficVehicle>(world_.list.begin() + static_cast<long>(own), world_.list.end());
    }

    test::TempDocuments docs_;
    FakeTrafficWorld world_;
    std::unique_ptr<TrafficBlock> block_;
    std::unique_ptr<Traffic> traffic_;
    int lane_ = 0;
};

struct RoleCase {
    uint32_t shared, leader;
    uint64_t age_ms;  // since the plug-in wrote the roles; ~0 = never written
    bool test;
    TrafficRole expected;
};

TEST_F(TrafficTest, RolesFollowTheBlockAndItsAge) {
    const RoleCase cases[] = {
        {1, 1, 0, false, TrafficRole::Boss},        {1, 0, 0, false, TrafficRole::Receiver},
        {1, 0, 14999, true, TrafficRole::Receiver}, {1, 1, 15000, false, TrafficRole::None},
        {1, 1, 15000, true, TrafficRole::Test},     {0, 1, 0, false, TrafficRole::None},
        {0, 0, 0, true, TrafficRole::Test},         {1, 1, 1, true, TrafficRole::Boss},
        {1, 0, ~0ull, false, TrafficRole::None},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shared << c.leader << " " << c.age_ms << " " << c.test);
        Make();
        traffic_->SetTest(c.test, false);
        StoreField(block_->shared, c.shared);
        StoreField(block_->leader, c.leader);
        StoreField(block_->roles_time, c.age_ms == ~0ull ? uint64_t{0} : world_.tick - c.age_ms);
        traffic_->Update();
        EXPECT_EQ(traffic_->LastRole(), c.expected);
        EXPECT_EQ(traffic_->SharedActive(), c.shared == 1 && c.age_ms < 15000);
    }
}

TEST_F(TrafficTest, TheBossPublishesItsNearest64CarsWithinAKilometreAsASeqlockedBatch) {
    // 70 cars from 10 m to 1390 m ahead of the player, and the player's own truck.
    for (int i = 0; i < 70; ++i) world_.AddCar(lane_, 10 + 20.0 * (69 - i), 10);
    world_.AddCar(lane_, 5, 0, 0, FakeTrafficWorld::kTruckVtable);
    Make();
    Roles(1, 1);
    traffic_->Update();
    OwnBatch batch;
    uint32_t sequence = 0;
    ASSERT_TRUE(ReadOwnBatch(*block_, 0, batch, sequence));
    EXPECT_EQ(sequence, 2u);  // raised twice: odd while written
    // Within 1000 m: positions 10..990, that is 50 cars, nearest first.
    ASSERT_EQ(batch.count, 50u);
    for (uint32_t i = 1; i < batch.count; ++i) EXPECT_GT(batch.rows[i].z, batch.rows[i - 1].z);
    EXPECT_NEAR(batch.rows[0].z, 2010, 1e-3);
    EXPECT_FLOAT_EQ(batch.rows[0].speed, 0);  // a new car has no speed yet
    // At most every 125 ms; the speed then comes from the previous position.
    Run(100);
    uint32_t again = 0;
    EXPECT_FALSE(ReadOwnBatch(*block_, sequence, batch, again));
    Run(40);
    ASSERT_TRUE(ReadOwnBatch(*block_, sequence, batch, again));
    EXPECT_EQ(again, 4u);
    EXPECT_NEAR(batch.rows[0].speed, 10, 0.5);
    EXPECT_NE(LogText().find("lijst: 70 auto('s) met vtable 0xA1000 (traffic_ai_vehicle_t, die lezen we)"),
              std::string::npos);
    EXPECT_NE(LogText().find("lijst: 1 auto('s) met vtable 0xB2000\n"), std::string::npos);
    EXPECT_NE(LogText().find("[verkeer] eerste AI-auto: id 70, soort 1 (van 10)"), std::string::npos);

    // More than 64 within reach: the nearest 64.
    for (int i = 0; i < 30; ++i) world_.AddCar(lane_, 3 + i * 0.1, 10);
    Run(140);
    ASSERT_TRUE(ReadOwnBatch(*block_, again, batch, sequence));
    EXPECT_EQ(batch.count, 64u);
}

TEST_F(TrafficTest, ACarWithAnEmptyPlacementRecordIsTakenFromSlot15) {
    const TrafficVehicle v = world_.AddCar(lane_, 100, 10);
    world_.Car(v).zero_stored = true;
    Make();
    Roles(1, 1);
    traffic_->Update();
    OwnBatch batch;
    uint32_t sequence = 0;
    ASSERT_TRUE(ReadOwnBatch(*block_, 0, batch, sequence));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_NEAR(batch.rows[0].z, 2100, 1e-3);
}

// A boss world beside the receiver's: its cars drive, and their positions reach the receiver's
// ring as the plug-in would write them.
class ReceiverTest : public TrafficTest {
protected:
    ReceiverTest() {
        boss_lane_ = boss_.AddLane(1000, 2000, 0, 1, 2000);
        for (int i = 0; i < 4; ++i) boss_cars_.push_back(boss_.AddCar(boss_lane_, 50 + 40.0 * i, 8 + 2.0 * i, 2));
    }
    void RunShared(double total, double ms = 20, bool relay = true) {
        for (double t = 0; t < total; t += ms) {
            boss_.now = world_.now;
            for (TrafficVehicle v : boss_cars_) boss_.RunAiUpdate(v, 0, 0);
            // The boss publishes every 125 ms; the relay takes about 40 ms.
            if (relay && std::fmod(world_.now, 125.0) < ms) Relay(boss_cars_, boss_);
            world_.Drive(*traffic_, ms);
            boss_step(ms);
            Roles(1, 0);
            traffic_->Update();
        }
    }
    void boss_step(double ms) {
        // The boss world's cars move with the same step as the receiver's clock.
        for (TrafficVehicle v : boss_cars_) {
            FakeCar& c = boss_.Car(v);
            c.position += c.speed * ms / 1000.0;
        }
    }
    FakeTrafficWorld boss_;
    int boss_lane_ = 0;
    std::vector<TrafficVehicle> boss_cars_;
};

TEST_F(ReceiverTest, EachReceivedCarGetsOneCopyFollowingItsTrack250msBehindWithPhysicsOff) {
    Make();
    RunShared(2000);
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Receiver);
    RunShared(3100);  // the first report, 5 s after the role began
    EXPECT_EQ(traffic_->CopiesInUse(), 4);
    EXPECT_EQ(traffic_->ActiveHookEntries(), 4);
    ASSERT_EQ(world_.list.size(), 4u);
    for (TrafficVehicle copy : world_.list) {
        const FakeCar& c = world_.Car(copy);
        EXPECT_FALSE(c.physics);
        EXPECT_GT(c.placements_set, 0);
        // Where its car was 250 ms ago (the boss's cars drive at constant speed on one straight lane).
        const VerkeerCopy vc = [&] {
            for (uint32_t id = 1; id <= 4; ++id)
                if (traffic_->CopyOf(id).vehicle == copy) return traffic_->CopyOf(id);
            return VerkeerCopy{};
        }();
        ASSERT_TRUE(vc.in_use);
        const FakeCar& source = boss_.Car(boss_cars_[vc.id - 1]);
        double w[3];
        ToWorld(c.placement, w);
        const double expected_z = 2000 + source.position - source.speed * 0.25;
        EXPECT_NEAR(w[2], expected_z, 0.5) << "copy of car " << vc.id;
        EXPECT_EQ(c.kind, 2u);
    }
    EXPECT_EQ(CountLogged("gebouwd: game-id"), 4);
    EXPECT_GT(world_.last_spawn_position, 100);  // spawned where the lane passes its track, not at its start
    EXPECT_EQ(CountLogged("fysica uitgezet (nu 0), model volgt vt[16]"), 4);
    EXPECT_NE(LogText().find("[verkeer] verslag (ontvanger): eigen AI 0, sporen 4, kopieen 4 (gebouwd 4"),
              std::string::npos);
}

TEST_F(ReceiverTest, TheDetourRunsTheGamesAiForACopyOnlyWhenAskedAndAlwaysForcesItsPlacement) {
    for (bool copy_update : {true, false}) {
        SCOPED_TRACE(copy_update);
        world_.list.clear();
        world_.cars.clear();
        TrafficSettings s;
        s.copy_update = copy_update;
        Make(s);
        const TrafficVehicle own = world_.AddCar(lane_, 900, 10);  // one of the game's own, far off
        RunShared(1500);
        ASSERT_EQ(traffic_->CopiesInUse(), 4);
        const int own_updates = world_.Car(own).ai_updates;
        EXPECT_GT(own_updates, 60);  // the game's own car keeps its AI
        for (TrafficVehicle v : world_.list) {
            if (v == own) continue;
            const FakeCar& c = world_.Car(v);
            if (copy_update)
                EXPECT_GT(c.ai_updates, 0);
            else
                EXPECT_EQ(c.ai_updates, 0);
        }
        EXPECT_GT(traffic_->Counters().hook_copy_calls.load(), 0);
    }
}

TEST_F(ReceiverTest, TornAndNonFiniteEntriesAreNeverBuilt) {
    Make();
    // One intact car, one whose slot is rewritten while read (its sequence no longer matches),
    // and three with positions or rotations that are not numbers.
    TrafficSample good{};
    good.ts = static_cast<uint64_t>(world_.now) + 7000;
    good.vehicle_id = 1;
    good.kind = 2;
    good.x = 1000;
    good.y = 10;
    good.z = 2100;
    good.q[0] = 1;
    PushTrafficSample(*block_, good);
    TrafficSample torn = good;
    torn.vehicle_id = 2;
    PushTrafficSample(*block_, torn);
    StoreField(block_->ring[1].sequence, 0u);  // the writer is inside this slot again
    TrafficSample bad = good;
    bad.vehicle_id = 3;
    bad.x = std::nan("");
    PushTrafficSample(*block_, bad);
    bad.vehicle_id = 4;
    bad.x = 1000;
    bad.q[1] = INFINITY;
    PushTrafficSample(*block_, bad);
    bad.vehicle_id = 5;
    std::memset(bad.q, 0, sizeof bad.q);
    PushTrafficSample(*block_, bad);
    Roles(1, 0);
    Run(400);
    EXPECT_EQ(traffic_->TrackCount(), 1u);
    EXPECT_TRUE(traffic_->CopyOf(1).in_use);
    EXPECT_FALSE(traffic_->CopyOf(2).in_use);
    EXPECT_EQ(traffic_->Counters().received, 1);
    EXPECT_EQ(traffic_->Counters().rejected, 3);
}

TEST_F(ReceiverTest, AKindThisGameDoesNotHaveIsNeverBuiltAndLoggedOnce) {
    world_.kinds = 2;  // kinds 0 and 1 only; the boss's cars are kind 2
    Make();
    RunShared(12000);
    EXPECT_EQ(world_.spawns, 0);
    EXPECT_EQ(traffic_->CopiesInUse(), 4);  // the entries wait
    EXPECT_EQ(CountLogged("soort 2 bestaat hier niet (2 soorten): andere mods?"), 4);
}

TEST_F(ReceiverTest, AnIdReusedWithAnotherKindRebuildsTheCopy) {
    Make();
    RunShared(1000);
    const VerkeerCopy before = traffic_->CopyOf(1);
    ASSERT_TRUE(before.vehicle);
    boss_.Car(boss_cars_[0]).kind = 5;
    RunShared(1000);
    const VerkeerCopy after = traffic_->CopyOf(1);
    EXPECT_EQ(after.kind, 5u);
    ASSERT_TRUE(after.vehicle);
    EXPECT_NE(after.vehicle, before.vehicle);
    EXPECT_FALSE(world_.Has(before.vehicle));  // removed through the game
    EXPECT_EQ(world_.Car(after.vehicle).kind, 5u);
}

TEST_F(TrafficTest, At255TracksTheNextIdWaits) {
    Make();
    Roles(1, 0);
    for (uint32_t id = 1; id <= 256; ++id) {
        TrafficSample s{};
        s.ts = static_cast<uint64_t>(world_.now) + 7000;
        s.vehicle_id = id;
        s.kind = 1;
        s.x = 1000;
        s.y = 10;
        s.z = 2000 + id;
        s.q[0] = 1;
        PushTrafficSample(*block_, s);
    }
    Run(20);
    EXPECT_EQ(traffic_->TrackCount(), kMaxTrafficTracks);
    EXPECT_EQ(traffic_->FindTrack(256), nullptr);
    EXPECT_LE(traffic_->CopiesInUse(), static_cast<int>(kCopySlots));
}

TEST_F(ReceiverTest, ACopyTheGameRemovesIsRebuiltAfterHalfASecond) {
    Make();
    RunShared(1000);
    const TrafficVehicle gone = traffic_->CopyOf(2).vehicle;
    ASSERT_TRUE(gone);
    world_.Vanish(gone);
    RunShared(400);
    EXPECT_EQ(traffic_->CopyOf(2).vehicle, 0u);
    RunShared(200);
    EXPECT_NE(traffic_->CopyOf(2).vehicle, 0u);
    EXPECT_EQ(traffic_->Counters().vanished, 1);
    EXPECT_EQ(CountLogged("kopie van auto 2 is door de game weggehaald; straks opnieuw"), 1);
}

TEST_F(ReceiverTest, WhenTheSamplesStopTheCopiesGoAfter3sAndTheRoleEndsAfter15s) {
    Make();
    RunShared(1000);
    ASSERT_EQ(traffic_->CopiesInUse(), 4);
    // The plug-in writes nothing more: neither cars nor roles.
    const uint64_t last_roles = world_.tick;
    for (double t = 0; t < 2800; t += 20) {
        world_.Drive(*traffic_, 20);
        traffic_->Update();
    }
    EXPECT_EQ(traffic_->CopiesInUse(), 4);
    for (double t = 0; t < 400; t += 20) {
        world_.Drive(*traffic_, 20);
        traffic_->Update();
    }
    EXPECT_EQ(traffic_->CopiesInUse(), 0);
    EXPECT_EQ(world_.list.size(), 0u);
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Receiver);
    world_.tick = last_roles + 15000;
    traffic_->Update();
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::None);
}

TEST_F(ReceiverTest, ABlockThatGoesStaleWithCopiesLeftCleansUp) {
    Make();
    RunShared(1000);
    ASSERT_EQ(traffic_->CopiesInUse(), 4);
    world_.tick += 15000;  // the plug-in stopped writing the roles; the ring still had samples
    traffic_->Update();
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Cleanup);
    EXPECT_EQ(traffic_->CopiesInUse(), 0);
    EXPECT_EQ(world_.list.size(), 0u);
    EXPECT_EQ(traffic_->Counters().removed, 4);
    EXPECT_EQ(traffic_->ActiveHookEntries(), 0);
    EXPECT_EQ(CountLogged("[verkeer] kopieen weggehaald (geen proef en geen gedeeld verkeer meer)"), 1);
    traffic_->Update();
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::None);
}

TEST_F(ReceiverTest, AReceiverMadeBossRemovesItsCopiesAndPublishesItsOwnCars) {
    Make();
    RunShared(1000);
    ASSERT_EQ(traffic_->CopiesInUse(), 4);
    const TrafficVehicle own = world_.AddCar(lane_, 120, 10);
    world_.Drive(*traffic_, 20);
    Roles(1, 1);
    traffic_->Update();
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Boss);
    EXPECT_EQ(traffic_->CopiesInUse(), 0);
    EXPECT_EQ(traffic_->ActiveHookEntries(), 0);
    ASSERT_EQ(world_.list.size(), 1u);
    EXPECT_EQ(world_.list[0], own);
    EXPECT_EQ(CountLogged("[verkeer] kopieen weggehaald (jij bent nu de verkeersbaas)"), 1);
    OwnBatch batch;
    uint32_t sequence = 0;
    ASSERT_TRUE(ReadOwnBatch(*block_, 0, batch, sequence));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.rows[0].vehicle_id, world_.Car(own).game_id);
}

TEST_F(ReceiverTest, LeavingTheWorldForgetsTheCopiesWithoutTouchingTheGame) {
    Make();
    RunShared(1000);
    ASSERT_EQ(traffic_->CopiesInUse(), 4);
    traffic_->FrameStep(nullptr, false);
    EXPECT_EQ(traffic_->ActiveHookEntries(), 0);
    world_.list.clear();  // the game took the world down, copies included
    world_.cars.clear();
    world_.Drive(*traffic_, 20);
    traffic_->Update();
    EXPECT_EQ(world_.removes, 0);
    EXPECT_NE(LogText().find("[verkeer] 4 kopie(en) vergeten: uit de wereld geweest"), std::string::npos);
}

struct SpawnFailureCase {
    const char* name;
    bool no_road, refuses, faults;
    const char* line;
    bool disables;
};

TEST_F(ReceiverTest, FailedBuildsRetryWithGrowingDelaysAndOnlyRepeatedFaultsSwitchOff) {
    const SpawnFailureCase cases[] = {
        {"no road", true, false, false, "geen weg bij die plek (poging 1)", false},
        {"refused", false, true, false, "de game weigert (spawn gaf geen nieuwe auto", false},
        {"fault", false, false, true, "viel om (zie hierboven) (poging 1)", true},
    };
    for (const SpawnFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        world_.lanes.clear();
        world_.list.clear();
        world_.cars.clear();
        world_.spawns = 0;
        if (!c.no_road) lane_ = world_.AddLane(1000, 2000, 0, 1, 2000);
        world_.spawn_refuses = c.refuses;
        world_.spawn_faults = c.faults;
        const TrafficVehicle own = world_.AddCar(world_.AddLane(5000, 5000, 1, 0), 0, 10);
        Make();
        RunShared(1500);
        EXPECT_NE(LogText().find(c.line), std::string::npos);
        EXPECT_EQ(traffic_->Disabled(), c.disables);
        if (c.disables) {
            // The fifth fault: off; the game's own car keeps its own AI through the detour.
            EXPECT_EQ(traffic_->Counters().faults, kSpawnFaultLimit + 1);
            EXPECT_EQ(CountLogged("spawnen valt steeds om: gedeeld verkeer uit (eigen verkeer blijft zoals het is)"),
                      1);
            const int before = world_.Car(own).ai_updates;
            world_.Drive(*traffic_, 20);
            EXPECT_EQ(world_.Car(own).ai_updates, before + 1);
            EXPECT_EQ(traffic_->ActiveHookEntries(), 0);
            continue;
        }
        // Attempts 1 s, 2 s, 3 s apart...: in 12 s at most 5 per car.
        RunShared(11000);
        EXPECT_FALSE(traffic_->Disabled());
        EXPECT_LE(traffic_->Counters().failed, 4 * 6);
        EXPECT_GE(traffic_->Counters().failed, 4 * 4);
    }
}

TEST_F(TrafficTest, MissingLookupsOrAFailedHookSwitchTheFeatureOff) {
    struct Case {
        const char* name;
        bool manager, road;
        AiHookResult hook;
        const char* line;
    } cases[] = {
        {"manager", false, true, AiHookResult::Installed,
         "niet alles gevonden (beheerder 0, vtable 1, weg 1, spawn 1, weghalen 1): gedeeld verkeer staat uit"},
        {"road", true, false, AiHookResult::Installed,
         "niet alles gevonden (beheerder 1, vtable 1, weg 0, spawn 1, weghalen 1)"},
        {"slot", true, true, AiHookResult::SlotUnreadable, "update-functie niet te lezen uit de vtable: uit"},
        {"engine", true, true, AiHookResult::EngineFailed, "MinHook start niet (7)"},
        {"hook", true, true, AiHookResult::Failed, "haak op de AI-update lukt niet: uit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.lookups.manager = c.manager;
        world_.lookups.road = c.road;
        world_.hook_result = c.hook;
        world_.engine_code = 7;
        world_.lookups_done = 0;
        Make();
        Roles(1, 1);
        traffic_->Update();
        traffic_->Update();
        EXPECT_TRUE(traffic_->Disabled());
        EXPECT_EQ(world_.lookups_done, 1);  // once per process
        EXPECT_NE(LogText().find(c.line), std::string::npos);
        traffic_->SetTest(true, true);
        EXPECT_NE(LogText().find("[verkeer] proef aan: je eigen AI-verkeer wordt nagebouwd (tablet) - LET OP: gedeeld "
                                 "verkeer staat uit na een fout, zie hierboven"),
                  std::string::npos);
    }
}

TEST_F(TrafficTest, WithoutThePhysicsSwitchCopiesStillFollow) {
    world_.lookups.physics = false;
    world_.physics_switch = false;
    world_.AddCar(lane_, 100, 10);
    TrafficSettings s;
    s.test = true;
    Make(s);
    Run(1000);
    EXPECT_NE(LogText().find("fysica aan/uit niet gevonden: kopieen bewegen schokkerig (rest werkt)"),
              std::string::npos);
    EXPECT_EQ(traffic_->CopiesInUse(), 1);
    EXPECT_EQ(traffic_->Counters().physics_off.load(), 0);
}

TEST_F(TrafficTest, AnUnreadableListSwitchesOff) {
    world_.AddCar(lane_, 100, 10);
    Make();
    Roles(1, 1);
    world_.list_unreadable = true;
    traffic_->Update();
    EXPECT_TRUE(traffic_->Disabled());
    EXPECT_NE(LogText().find("[verkeer] lijst van de beheerder niet te lezen: gedeeld verkeer uit"), std::string::npos);
}

TEST_F(TrafficTest, TheTestModeCopiesTheNearestEightOwnCarsAboveThemOnTheirLane) {
    // Ten cars within 200 m and one far away.
    for (int i = 0; i < 10; ++i) world_.AddCar(lane_, 60 + 10.0 * i, 10);
    world_.AddCar(lane_, 1500, 10);
    TrafficSettings s;
    s.test = true;
    Make(s);
    Run(5100);
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Test);
    EXPECT_EQ(traffic_->CopiesInUse(), 8);
    EXPECT_EQ(traffic_->Counters().own_ai, 11);  // the copies are not own cars
    const std::vector<TrafficVehicle> copies = Spawned(11);
    ASSERT_EQ(copies.size(), 8u);
    for (TrafficVehicle v : copies) {
        const FakeCar& c = world_.Car(v);
        EXPECT_FLOAT_EQ(c.placement.y, 13.0f);  // 3 m above its car
        EXPECT_FALSE(c.physics);
    }
    EXPECT_NE(LogText().find("[verkeer] verslag (proef): eigen AI 11, sporen 8, kopieen 8"), std::string::npos);
    // Switched off: the copies go.
    traffic_->SetTest(false, true);
    EXPECT_NE(LogText().find("[verkeer] proef uit (tablet)\n"), std::string::npos);
    Run(20);
    EXPECT_EQ(traffic_->LastRole(), TrafficRole::Cleanup);
    EXPECT_EQ(world_.list.size(), 11u);
}

TEST_F(TrafficTest, TheTestCopyIsBuiltBehindItsCarOnItsLane) {
    const TrafficVehicle car = world_.AddCar(lane_, 150, 0);
    TrafficSettings s;
    s.test = true;
    s.test_behind = 40;
    Make(s);
    world_.spawn_refuses = false;
    traffic_->Update();  // feeds the track
    world_.now += 100;
    traffic_->Update();
    ASSERT_EQ(world_.list.size(), 2u);
    // Spawned at 150 - 40 on its car's lane, then moved onto its track 3 m above the car.
    EXPECT_FLOAT_EQ(world_.last_spawn_position, 110);
    EXPECT_EQ(world_.Car(world_.list[1]).lane, world_.Car(car).lane);
    double copy[3], real[3];
    world_.Position(world_.list[1], copy);
    world_.Position(car, real);
    EXPECT_NEAR(copy[2], real[2], 1e-3);
    EXPECT_NEAR(copy[1], real[1] + 3, 1e-3);
}

TEST_F(TrafficTest, ReportsComeEvery5sForReceiversAnd30sForTheBoss) {
    Make();
    Roles(1, 1);
    for (int i = 0; i < 61; ++i) {
        world_.now += 1000;
        world_.tick += 1000;
        Roles(1, 1);
        traffic_->Update();
    }
    EXPECT_EQ(CountLogged("[verkeer] verslag (baas)"), 2);
    for (int i = 0; i < 20; ++i) {
        world_.now += 1000;
        world_.tick += 1000;
        Roles(1, 0);
        traffic_->Update();
    }
    EXPECT_EQ(CountLogged("[verkeer] verslag (ontvanger)"), 3);  // 5, 10 and 15 s after the role began
}

TEST_F(TrafficTest, WithNoCopyTheDetourPassesEveryCarOn) {
    const TrafficVehicle a = world_.AddCar(lane_, 100, 10);
    Make();
    for (int i = 0; i < 10; ++i) world_.Drive(*traffic_, 20);
    EXPECT_EQ(world_.Car(a).ai_updates, 10);
    EXPECT_EQ(traffic_->Counters().hook_calls.load(), 10);
    traffic_->Stop();
    world_.Drive(*traffic_, 20);
    EXPECT_EQ(world_.Car(a).ai_updates, 11);
}

// The tablet's settings page switches the running feature's test mode (the composition root
// registers the row).
TEST_F(TrafficTest, TheTabletsTestSwitchSetsTheTestMode) {
    ConnectCoreFeatures();
    VerkeerStart();
    const TabletSwitchRow* row = nullptr;
    const std::vector<TabletSwitchRow> rows = SwitchesNow(TabletSwitchGroup::Test);
    for (const TabletSwitchRow& r : rows)
        if (std::string(r.label) == "AI-verkeer nabouwen (kopie 3 m boven elke auto)") row = &r;
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->get());
    row->set(true);
    EXPECT_TRUE(row->get());
    EXPECT_TRUE(TrafficTestMode());
    row->set(false);
    EXPECT_FALSE(TrafficTestMode());
    EXPECT_NE(LogText().find("[verkeer] proef aan: je eigen AI-verkeer wordt nagebouwd (tablet)\n"), std::string::npos);
    EXPECT_NE(LogText().find("[verkeer] proef uit (tablet)\n"), std::string::npos);
    VerkeerStop();
    EXPECT_FALSE(TrafficTestMode());
    EXPECT_FALSE(SharedTrafficActive());
}

}  // namespace
}  // namespace vorlan
