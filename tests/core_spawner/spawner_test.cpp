// The vehicle spawner against the recording fake world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/remote/remote_vehicles.h"
#include "core/remote/spawner.h"
#include "core/runtime/services.h"
#include "foundation/log.h"
#include "tests/core_spawner/fake_game_world.h"
#include "tests/support/temp_documents.h"
#include "tests/support/skip_faults.h"

namespace vorlan {
namespace {

using test::FakeGameWorld;
using test::Op;

constexpr float kIdentity[4] = {1, 0, 0, 0};

// --- placement and light arithmetic --------------------------------------------------------------

struct SectorCase {
    double world;
    int sector;
};

TEST(SectorPlacement, SectorIsTheNearest512MetreCentreAndRoundTrips) {
    const SectorCase cases[] = {{0, 0},        {255.99, 0},      {256, 1},           {-256, 0},
                                {-256.01, -1}, {767.99, 1},      {768, 2},           {-768, -1},
                                {-768.5, -2},  {100000.25, 195}, {-100000.25, -195}, {16000000, 31250}};
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.world);
        SectorPlacement p = ToSectorPlacement(c.world, 12.5, -c.world, kIdentity);
        EXPECT_EQ(p.sector_x, c.sector);
        EXPECT_EQ(p.sector_z, static_cast<int>(std::floor((-c.world + 256) / 512)));
        EXPECT_GE(p.x, -256.0f);
        EXPECT_LT(p.x, 256.0f);
        EXPECT_FLOAT_EQ(p.y, 12.5f);
        double back[3];
        ToWorld(p, back);
        EXPECT_NEAR(back[0], c.world, 1e-3);
        EXPECT_NEAR(back[2], -c.world, 1e-3);
    }
}

struct FarCase {
    const char* what;
    double x, y, z;
    int16_t sector_x, sector_z;
};

// Whatever reaches the conversion, its sectors stay within the record's 16 bits.
TEST(SectorPlacement, PositionsBeyondTheRecordAreClamped) {
    const double nan = std::nan("");
    const FarCase cases[] = {
        {"far", 1e12, 0, -1e12, 32767, -32768},
        {"absurd", -1e300, 1e300, 1e300, -32768, 32767},
        {"not a number", nan, nan, nan, 0, 0},
        {"the edge", 32767 * 512.0, 0, -32767 * 512.0, 32767, -32767},
    };
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.what);
        SectorPlacement p = ToSectorPlacement(c.x, c.y, c.z, kIdentity);
        EXPECT_EQ(p.sector_x, c.sector_x);
        EXPECT_EQ(p.sector_z, c.sector_z);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    EXPECT_FALSE(InGameWorld(1e12, 0, 0));
    EXPECT_FALSE(InGameWorld(0, nan, 0));
    EXPECT_TRUE(InGameWorld(-32767 * 512.0, 0, 32767 * 512.0));
}

TEST(SectorPlacement, KeepsTheRotation) {
    const float q[4] = {0.5f, -0.5f, 0.5f, 0.5f};
    SectorPlacement p = ToSectorPlacement(1, 2, 3, q);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.rotation[i], q[i]);
}

struct LightCase {
    uint32_t flags;
    uint32_t blink_on;   // tick 0
    uint32_t blink_off;  // tick 400
};

TEST(LightMask, NetworkFlagsToGameMaskWithTheBlinkPhase) {
    const LightCase cases[] = {
        {0, 0, 0},               // uit
        {3, 0x4003, 0x4003},     // stads- en dimlicht
        {35, 0x4043, 0x4003},    // links knipperen
        {67, 0x4083, 0x4003},    // rechts knipperen
        {131, 0x40C3, 0x4003},   // alarmlichten
        {27, 0x4123, 0x4123},    // remlicht + achteruit
        {775, 0x4E07, 0x4E07},   // grootlicht + zwaailicht
        {0x01, 0x4001, 0x4001},  // parking light alone
        {0x08, 0x4020, 0x4020},  // any light without the parking light
        {0x23, 0x4043, 0x4003},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(LightMask(c.flags, 0), c.blink_on);
        EXPECT_EQ(LightMask(c.flags, 399), c.blink_on);
        EXPECT_EQ(LightMask(c.flags, 400), c.blink_off);
        EXPECT_EQ(LightMask(c.flags, 800), c.blink_on);
    }
}

// --- the spawner in a fake world -----------------------------------------------------------------

class SpawnerTest : public ::testing::Test {
protected:
    SpawnerTest() {
        std::filesystem::create_directories(docs_.Data());
        OpenLog(L"core");
    }

    std::string LogText() { return test::ReadFile(LogFilePath()); }
    bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }
    int CountLogged(const std::string& text) {
        std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    // One game update: the actor update, then publish and one render pass.
    void Update(uint64_t advance_ms = 16) {
        world_.now += advance_ms;
        spawner_.AfterActorUpdate();
        spawner_.AfterPublish();
        spawner_.AfterRender(0xC0, 1);
    }

    // A player requested and placed, built by the next update. Returns the vehicle.
    GameObject Show(uint32_t id, const char* appearance, double x = 1000, double z = -2000) {
        spawner_.RequestVehicle(id, appearance);
        spawner_.SetPlacement(id, x, 50, z, kIdentity);
        Update();
        return SlotOf(id).truck.vehicle;
    }

    SpawnSlot SlotOf(uint32_t id) {
        for (int i = 0; i < kSpawnSlots; ++i) {
            SpawnSlot s = spawner_.Slot(i);
            if (s.id == id && (s.in_use || s.truck.vehicle)) return s;
        }
        return {};
    }

    test::TempDocuments docs_;
    FakeGameWorld world_;
    SpawnerSettings settings_;
    Spawner spawner_{world_, settings_};
};

TEST_F(SpawnerTest, ThirtyTwoPlayersAreShownAndTheThirtyThirdIsRefused) {
    for (uint32_t id = 1; id <= 32; ++id) {
        EXPECT_FALSE(spawner_.RequestVehicle(id, "/vorlan/uiterlijk/truck.sii")) << "not built yet";
        spawner_.SetPlacement(id, id * 30.0, 0, 0, kIdentity);
    }
    EXPECT_FALSE(spawner_.RequestVehicle(33, "/vorlan/uiterlijk/truck.sii"));
    EXPECT_TRUE(Logged("[spawn] id 33: geen plek meer (max 32 voertuigen)"));
    EXPECT_TRUE(Logged("[spawn] id 7: aangevraagd (uiterlijk /vorlan/uiterlijk/truck.sii)"));

    Update();
    EXPECT_EQ(world_.Count(Op::Create), 32);
    EXPECT_EQ(spawner_.SlotsTaken(), 32);
    for (uint32_t id = 1; id <= 32; ++id) EXPECT_TRUE(spawner_.RequestVehicle(id, nullptr)) << id;
    // Every vehicle is placed where its player is and drawn.
    const test::Recorded* place = world_.Last(Op::HoldPlace, SlotOf(5).truck.vehicle);
    ASSERT_NE(place, nullptr);
    EXPECT_FLOAT_EQ(place->placement.x, 150.0f);
    EXPECT_EQ(world_.Count(Op::Draw), 32);
}

TEST_F(SpawnerTest, ARemovedVehicleSinksAndIsReusedOnlyForTheSameAppearance) {
    GameObject first = 0;
    for (uint32_t id = 1; id <= 32; ++id) {
        GameObject v = Show(id, id == 1 ? "/a.sii" : "/b.sii");
        if (id == 1) first = v;
    }
    ASSERT_NE(first, 0u);
    spawner_.RemoveVehicle(1);
    EXPECT_TRUE(Logged("[spawn] id 1: weg"));
    EXPECT_FALSE(spawner_.RequestVehicle(1, "/a.sii")) << "being removed";
    Update();
    const test::Recorded* hidden = world_.Last(Op::HoldPlace, first);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FLOAT_EQ(hidden->placement.y, -500.0f);
    EXPECT_EQ(world_.Last(Op::LightMask, first)->value, 0u);
    char line[96];
    std::snprintf(line, sizeof line, "[spawn] id 1: weg, voertuig %p is vrij", reinterpret_cast<void*>(first));
    EXPECT_TRUE(Logged(line));
    EXPECT_EQ(world_.Count(Op::Release), 0) << "kept for reuse, not released";

    // All 32 slots still hold a vehicle: another appearance has no room.
    EXPECT_FALSE(spawner_.RequestVehicle(40, "/c.sii"));
    EXPECT_TRUE(Logged("[spawn] id 40: geen plek meer (max 32 voertuigen)"));

    int created = world_.Count(Op::Create);
    EXPECT_TRUE(spawner_.RequestVehicle(41, "/a.sii")) << "the kept vehicle comes back built";
    std::snprintf(line, sizeof line, "[spawn] id 41: hergebruik voertuig %p", reinterpret_cast<void*>(first));
    EXPECT_TRUE(Logged(line));
    spawner_.SetPlacement(41, 10, 20, 30, kIdentity);
    Update();
    EXPECT_EQ(world_.Count(Op::Create), created);
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, first)->placement.y, 20.0f);
}

// A player's file keeps its name when he changes his truck: the vehicle built from the old file is
// given back to the game, and the next request builds from the new file.
TEST_F(SpawnerTest, AVehicleOfAnOldAppearanceIsReleasedAndBuiltAgain) {
    const GameObject old_vehicle = Show(7, "/home/vorlan_7.sii");
    ASSERT_NE(old_vehicle, 0u);
    const int loads = world_.Count(Op::LoadUnit);
    spawner_.RemoveVehicle(7, true);
    Update();
    EXPECT_EQ(world_.Count(Op::Release), 1);
    char line[112];
    std::snprintf(line, sizeof line, "[spawn] id 7: weg, voertuig %p met het oude uiterlijk vrijgegeven",
                  reinterpret_cast<void*>(old_vehicle));
    EXPECT_TRUE(Logged(line));
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
    EXPECT_FALSE(spawner_.RequestVehicle(7, "/home/vorlan_7.sii")) << "a new build, not the kept vehicle";
    EXPECT_FALSE(Logged("[spawn] id 7: hergebruik voertuig"));
    spawner_.SetPlacement(7, 10, 20, 30, kIdentity);
    for (int i = 0; i < 20 && world_.Count(Op::LoadUnit) == loads; ++i) Update();
    EXPECT_EQ(world_.Count(Op::LoadUnit), loads + 1);
}

TEST_F(SpawnerTest, ASlotWithoutAVehicleIsFreedAtOnce) {
    spawner_.RequestVehicle(3, nullptr);
    spawner_.RemoveVehicle(3);
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
    EXPECT_TRUE(Logged("[spawn] id 3: aangevraagd (uiterlijk kopie van jou)"));
}

TEST_F(SpawnerTest, AFailedBuildIsRetriedTwoSecondsApartFourTimesThenFifteen) {
    world_.create_failures = 7;
    spawner_.RequestVehicle(9, "/a.sii");
    spawner_.SetPlacement(9, 0, 0, 0, kIdentity);
    uint64_t start = world_.now;
    for (int i = 0; i < 60 * 10; ++i) Update(100);  // one minute
    ASSERT_GE(world_.create_times.size(), 8u);
    const uint64_t gaps[] = {2000, 2000, 2000, 2000, 15000, 15000, 15000};
    for (size_t i = 0; i < std::size(gaps); ++i)
        EXPECT_EQ(world_.create_times[i + 1] - world_.create_times[i], gaps[i]) << "gap " << i;
    EXPECT_EQ(world_.create_times[0], start + 100);
    EXPECT_EQ(world_.create_times.size(), 8u) << "built at the eighth try, then no more tries";
    EXPECT_TRUE(SlotOf(9).truck.built);
    EXPECT_TRUE(Logged("[spawn] id 9: maken viel om"));
}

TEST_F(SpawnerTest, PublishFailuresResetOnSuccessAndTheTwentiethRebuildsTheVehicle) {
    GameObject v = Show(5, "/a.sii");
    ASSERT_NE(v, 0u);
    world_.publish_fails.insert(v);
    for (int i = 0; i < 19; ++i) Update(500);
    EXPECT_EQ(SlotOf(5).truck.publish_failures, 19);
    world_.publish_fails.clear();
    Update(500);
    EXPECT_EQ(SlotOf(5).truck.publish_failures, 0);
    EXPECT_EQ(world_.faults.size(), 3u) << "only the first three failures are reported";

    world_.publish_fails.insert(v);
    world_.ClearOps();
    for (int i = 0; i < 5; ++i) Update(100);  // retried 500 ms after a failure, not every update
    EXPECT_EQ(world_.Count(Op::Publish, v), 1);
    EXPECT_EQ(SlotOf(5).truck.publish_failures, 1);
    for (int i = 0; i < 18; ++i) Update(500);
    EXPECT_EQ(SlotOf(5).truck.publish_failures, 19);
    EXPECT_FALSE(SlotOf(5).truck.given_up) << "not before the twentieth";
    Update(500);
    EXPECT_TRUE(SlotOf(5).truck.given_up);
    Update(500);
    EXPECT_TRUE(Logged("[spawn] id 5: publiceren 20 keer mislukt - dit voertuig wordt opnieuw gebouwd"));
    char line[96];
    std::snprintf(line, sizeof line, "[spawn] id 5: voertuig %p opgegeven, opnieuw bouwen", reinterpret_cast<void*>(v));
    EXPECT_TRUE(Logged(line));
    SpawnSlot slot = SlotOf(5);
    EXPECT_TRUE(slot.truck.built);
    EXPECT_NE(slot.truck.vehicle, v) << "a new vehicle";
    EXPECT_EQ(slot.truck.publish_failures, 0);
    EXPECT_EQ(world_.Count(Op::Release), 0) << "the given-up vehicle is forgotten, not released";
}

TEST_F(SpawnerTest, ATrailerWhosePublishFailsTwentyTimesIsLetGoAndRebuilt) {
    Show(5, "/a.sii");
    const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
    spawner_.SetTrailer(5, "/trailer.sii", true, &behind);
    Update();
    GameObject trailer = SlotOf(5).trailer.vehicle;
    ASSERT_NE(trailer, 0u);
    world_.publish_fails.insert(trailer);
    for (int i = 0; i < 19; ++i) Update(500);
    EXPECT_EQ(SlotOf(5).trailer.publish_failures, 19);
    EXPECT_FALSE(SlotOf(5).trailer.given_up) << "not before the twentieth";
    Update(500);
    EXPECT_TRUE(Logged("[spawn] id 5: trailer publiceert niet, opnieuw bouwen"));
    Update(500);
    char line[96];
    std::snprintf(line, sizeof line, "[spawn] id 5: trailer %p losgelaten (kapot)", reinterpret_cast<void*>(trailer));
    EXPECT_TRUE(Logged(line));
    EXPECT_FLOAT_EQ(world_.Last(Op::PlaceTrailer, trailer)->placement.y, -500.0f) << "parked below the world";
    SpawnSlot slot = SlotOf(5);
    EXPECT_TRUE(slot.trailer.built);
    EXPECT_NE(slot.trailer.vehicle, trailer) << "a new trailer";
    EXPECT_EQ(slot.trailer.publish_failures, 0);
    EXPECT_TRUE(slot.truck.built) << "the truck is not touched";
}

// The game adapter keeps each vehicle in one of 66 cells. Every way a vehicle is let go must give
// its cell back, or after a few dozen faults no truck can be built any more.
TEST_F(SpawnerTest, TenThousandFaultsLeaveCellsForTheNextTruck) {
    // Hundreds of thousands of lines nobody reads here: writing them would take most of the time.
    CloseLog();
    const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
    for (int i = 0; i < 10000; ++i) {
        const uint32_t id = 100 + i % 8;
        switch (i % 4) {
            case 0: {  // another world: the table is cleared with a truck and a trailer in it
                Show(id, nullptr);
                spawner_.SetTrailer(id, "/t.sii", true, &behind);
                Update();
                world_.actor = world_.actor == 0xA000 ? 0xA001 : 0xA000;
                Update();
                break;
            }
            case 1: {  // created, then the initialisation fails
                world_.initialise_failures = 1;
                spawner_.RequestVehicle(id, nullptr);
                spawner_.SetPlacement(id, 0, 0, 0, kIdentity);
                Update();
                spawner_.RemoveVehicle(id);
                break;
            }
            case 2: {  // given up for a draw fault, its trailer for publish faults
                GameObject v = Show(id, nullptr);
                spawner_.SetTrailer(id, "/t.sii", true, &behind);
                Update();
                world_.draw_fails.insert(v);
                world_.publish_fails.insert(SlotOf(id).trailer.vehicle);
                for (int k = 0; k < 21; ++k) Update(500);
                world_.draw_fails.clear();
                world_.publish_fails.clear();
                spawner_.RemoveVehicle(id);
                Update();
                break;
            }
            case 3: {  // another trailer, while the truck's own slot goes away
                Show(id, nullptr);
                spawner_.SetTrailer(id, "/t.sii", true, &behind);
                Update();
                spawner_.SetTrailer(id, "/t2.sii", true, &behind);
                Update();
                spawner_.RemoveVehicle(id);
                Update();
                break;
            }
        }
        ASSERT_LE(world_.cells.size(), 2u * kSpawnSlots) << "after fault " << i;
    }
    world_.actor = world_.actor == 0xA000 ? 0xA001 : 0xA000;
    Update();
    EXPECT_TRUE(world_.cells.empty()) << "the cleared table holds no cell";
    GameObject next = Show(999, nullptr);
    EXPECT_NE(next, 0u);
    EXPECT_TRUE(SlotOf(999).truck.built);
}

// A vehicle that faults every time it is drawn is rebuilt at once the first time, then no more
// often than a failed build is retried.
TEST_F(SpawnerTest, RepeatedGiveUpsBackOffTheRebuild) {
    Show(6, nullptr);
    world_.create_times.clear();
    for (int i = 0; i < 60 * 60; ++i) {  // one minute of updates
        world_.draw_fails.insert(SlotOf(6).truck.vehicle);
        Update();
    }
    ASSERT_GE(world_.create_times.size(), 3u);
    EXPECT_LE(world_.create_times.size(), 10u) << "not a rebuild every update";
    EXPECT_LE(world_.create_times[1] - world_.create_times[0], 2000u + 32u);
    EXPECT_GE(world_.create_times[1] - world_.create_times[0], 2000u) << "the second give-up waits";
    EXPECT_LE(world_.cells.size(), 1u);
}

TEST_F(SpawnerTest, ADrawFaultRebuildsTheVehicle) {
    GameObject v = Show(6, nullptr);
    world_.draw_fails.insert(v);
    Update();
    EXPECT_EQ(world_.faults.back(), "tekenen (vt[96])");
    Update();
    EXPECT_NE(SlotOf(6).truck.vehicle, v);
    EXPECT_TRUE(SlotOf(6).truck.built);
}

TEST_F(SpawnerTest, BusyVehiclesAreLeftAloneForThatUpdate) {
    GameObject v = Show(2, nullptr);
    world_.busy[v] = 3;
    world_.ClearOps();
    Update();
    EXPECT_EQ(world_.Count(Op::HoldPlace, v), 0);
    world_.busy[v] = 6;
    Update();
    EXPECT_EQ(world_.Count(Op::HoldPlace, v), 1);
}

TEST_F(SpawnerTest, TheTrailerAttachesChangesAndIsLeftStanding) {
    GameObject truck = Show(4, "/t.sii", 600, 600);
    const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
    spawner_.SetTrailer(4, "/trailer_a.sii", true, &behind);
    EXPECT_TRUE(Logged("[spawn] id 4: trailer aan (/trailer_a.sii)"));
    Update();
    SpawnSlot slot = SlotOf(4);
    ASSERT_TRUE(slot.trailer.built);
    GameObject trailer_a = slot.trailer.vehicle;
    EXPECT_EQ(world_.Last(Op::Initialise, trailer_a)->value, 1037u);
    const test::Recorded* placed = world_.Last(Op::PlaceTrailer, trailer_a);
    double at[3];
    ToWorld(placed->placement, at);
    EXPECT_NEAR(at[0], 600, 1e-3);
    EXPECT_NEAR(at[2], 608, 1e-3);
    spawner_.SetLights(4, 0x02);
    Update();
    EXPECT_EQ(world_.Last(Op::LightMask, trailer_a)->value, 0x4003u) << "the truck's lights";

    // The truck turns a quarter around y: the trailer swings with it.
    const float quarter[4] = {std::sqrt(0.5f), 0, std::sqrt(0.5f), 0};
    spawner_.SetPlacement(4, 600, 0, 600, quarter);
    Update();
    ToWorld(world_.Last(Op::PlaceTrailer, trailer_a)->placement, at);
    EXPECT_NEAR(at[0], 608, 1e-3);
    EXPECT_NEAR(at[2], 600, 1e-3);

    // Another trailer: the old one is let go below the world and a new one is built.
    spawner_.SetTrailer(4, "/trailer_b.sii", true, &behind);
    Update();
    char line[128];
    std::snprintf(line, sizeof line, "[spawn] id 4: trailer %p losgelaten (ander uiterlijk)",
                  reinterpret_cast<void*>(trailer_a));
    EXPECT_TRUE(Logged(line));
    EXPECT_FLOAT_EQ(world_.Last(Op::PlaceTrailer, trailer_a)->placement.y, -500.0f);
    Update();
    slot = SlotOf(4);
    ASSERT_TRUE(slot.trailer.built);
    GameObject trailer_b = slot.trailer.vehicle;
    EXPECT_NE(trailer_b, trailer_a);
    EXPECT_STREQ(slot.trailer.appearance, "/trailer_b.sii");

    // Detached: it stays where it is, dark, while the truck drives on.
    SectorPlacement standing = world_.Last(Op::PlaceTrailer, trailer_b)->placement;
    spawner_.SetTrailer(4, nullptr, false, nullptr);
    EXPECT_TRUE(Logged("[spawn] id 4: trailer losgekoppeld, blijft staan op sector (1,1)"));
    spawner_.SetTrailer(4, nullptr, false, nullptr);
    EXPECT_EQ(CountLogged("trailer losgekoppeld"), 1);
    spawner_.SetPlacement(4, 900, 0, 600, kIdentity);
    Update();
    const test::Recorded* still = world_.Last(Op::PlaceTrailer, trailer_b);
    EXPECT_FLOAT_EQ(still->placement.x, standing.x);
    EXPECT_FLOAT_EQ(still->placement.z, standing.z);
    EXPECT_EQ(world_.Last(Op::LightMask, trailer_b)->value, 0u);
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, truck)->placement.x, 900 - 2 * 512);

    // Picked up again.
    spawner_.SetTrailer(4, nullptr, true, &behind);
    EXPECT_TRUE(Logged("[spawn] id 4: trailer weer aangekoppeld"));
    Update();
    ToWorld(world_.Last(Op::PlaceTrailer, trailer_b)->placement, at);
    EXPECT_NEAR(at[0], 900, 1e-3);
    EXPECT_NEAR(at[2], 608, 1e-3);
    EXPECT_EQ(world_.Last(Op::LightMask, trailer_b)->value, 0x4003u);

    // Unhitched without a pose while not built: simply not wanted, parked below the world.
    spawner_.SetTrailer(4, nullptr, false, nullptr);
    Update();
    EXPECT_FLOAT_EQ(world_.Last(Op::PlaceTrailer, trailer_b)->placement.y, 0.0f) << "left standing, not sunk";
}

TEST_F(SpawnerTest, AnUnusableTrailerFileFallsBackToTheOwnTrailerOrNone) {
    Show(8, nullptr);
    const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
    world_.unusable_files = {"/bad.sii"};
    spawner_.SetTrailer(8, "/bad.sii", true, &behind);
    Update();
    EXPECT_TRUE(Logged("[spawn] id 8: geen veilige trailer en geen standaardtrailer - geen trailer"));
    EXPECT_EQ(SlotOf(8).trailer.build_attempts, 99);
    int creates = world_.Count(Op::Create);
    for (int i = 0; i < 10; ++i) Update(30000);
    EXPECT_EQ(world_.Count(Op::Create), creates) << "no more tries";

    spawner_.own_trailer_file_written = true;
    Show(9, nullptr);
    spawner_.SetTrailer(9, "/bad.sii", true, &behind);
    Update();
    EXPECT_TRUE(Logged("[spawn] id 9: standaardtrailer (jouw trailer) in plaats van /bad.sii"));
    EXPECT_EQ(world_.Last(Op::LoadUnit)->text, "/home/vorlan_trailer.sii");
    EXPECT_TRUE(SlotOf(9).trailer.built);
}

TEST_F(SpawnerTest, AnUnusableTruckFileFallsBackToTheOwnTruck) {
    world_.unusable_files = {"/bad.sii"};
    Show(3, "/bad.sii");
    EXPECT_TRUE(Logged("[spawn] id 3: uiterlijk niet bruikbaar ("));
    EXPECT_EQ(world_.Last(Op::Initialise)->text, std::to_string(world_.OwnTruckUnit())) << "a copy of the own truck";

    spawner_.own_truck_file_written = true;
    Show(4, "/bad.sii");
    EXPECT_TRUE(Logged("[spawn] id 4: standaardtruck (jouw truck) in plaats van /bad.sii"));
    EXPECT_EQ(world_.Last(Op::LoadUnit)->text, "/home/vorlan_truck.sii");
}

TEST_F(SpawnerTest, TheActorTeardownReleasesEveryVehicleAndTrailer) {
    const TrailerPose behind = {{0, 0, 8}, {1, 0, 0, 0}};
    for (uint32_t id = 1; id <= 3; ++id) {
        Show(id, nullptr);
        spawner_.SetTrailer(id, "/tr.sii", true, &behind);
    }
    Update();
    EXPECT_EQ(world_.alive.size(), 6u);
    spawner_.BeforeActorTeardown(world_.actor);
    EXPECT_TRUE(world_.alive.empty());
    EXPECT_EQ(world_.Count(Op::Release), 6);
    EXPECT_TRUE(Logged("[spawn] actor wordt afgebroken (menu, ander profiel of afsluiten): 3 voertuig(en) opruimen"));
    EXPECT_TRUE(Logged("[spawn] opruimen klaar (0 fout(en))"));
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
    // Another actor's teardown is none of the spawner's business.
    Show(7, nullptr);
    spawner_.BeforeActorTeardown(0xBEEF);
    EXPECT_EQ(spawner_.SlotsTaken(), 1);
}

TEST_F(SpawnerTest, AnotherWorldWithoutTeardownForgetsTheVehiclesWithoutReleasingThem) {
    Show(1, nullptr);
    Show(2, nullptr);
    world_.actor = 0xB000;
    Update();
    EXPECT_TRUE(Logged(
        "[spawn] andere wereld (profiel of save geladen): 2 voertuig(en) losgelaten (de netwerkkant vraagt ze opnieuw "
        "aan)"));
    EXPECT_EQ(world_.Count(Op::Release), 0);
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
}

TEST_F(SpawnerTest, BackInTheMenuWithoutTeardownTheFrameStepForgetsTheVehicles) {
    Show(1, nullptr);
    world_.actor = 0;
    spawner_.FrameStep(true);
    EXPECT_TRUE(
        Logged("[spawn] terug naar het menu, maar de afbreek-haak kwam niet (voertuigen blijven liggen): 1 "
               "voertuig(en) losgelaten"));
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
    EXPECT_EQ(world_.Count(Op::Release), 0);
}

TEST_F(SpawnerTest, NothingMovesWhileTheWorldIsPaused) {
    GameObject v = Show(1, nullptr);
    world_.run_word = 1;
    world_.ClearOps();
    Update();
    EXPECT_EQ(world_.Count(Op::HoldPlace, v), 0);
    EXPECT_EQ(world_.Count(Op::Publish, v), 0);
}

TEST_F(SpawnerTest, ThePoseProviderMovesVehiclesAtTheUpdateRate) {
    struct Route {
        double x = 0;
    } route;
    PoseProvider provider;
    provider.context = &route;
    provider.pose = [](void* context, uint32_t id, double position[3], float rotation[4]) {
        if (id != 1) return false;
        Route* r = static_cast<Route*>(context);
        r->x += 1;
        position[0] = r->x;
        position[1] = 0;
        position[2] = 0;
        for (int i = 0; i < 4; ++i) rotation[i] = kIdentity[i];
        return true;
    };
    GameObject v1 = Show(1, nullptr);
    GameObject v2 = Show(2, nullptr, 77, 0);
    spawner_.SetPoseProvider(provider);
    Update();
    Update();
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, v1)->placement.x, 2.0f);
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, v2)->placement.x, 77.0f) << "no answer keeps the stored placement";
    spawner_.SetPoseProvider({});
    Update();
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, v1)->placement.x, 2.0f);
}

TEST_F(SpawnerTest, UnloadingLeavesTheVehiclesAndEveryDetourDoesNothing) {
    Show(1, nullptr);
    Show(2, nullptr);
    spawner_.Unload();
    EXPECT_TRUE(Logged("[spawn] ontladen: haken doen niets meer (2 voertuig(en) nog aanwezig)"));
    world_.ClearOps();
    Update();
    spawner_.BeforeActorTeardown(world_.actor);
    EXPECT_TRUE(world_.ops.empty());
}

int g_trafficSteps = 0;

TEST_F(SpawnerTest, WorldQueriesAndTheTrafficStepFollowTheGamesState) {
    spawner_.SetTrafficUpdate([] { ++g_trafficSteps; });
    struct Case {
        GameObject actor;
        uint32_t run_word;
        bool paused, map_shown;
        bool ready, running, driving, traffic_step;
    };
    const Case cases[] = {
        {0xA000, 0, false, false, true, true, true, true},  {0xA000, 0, false, true, true, true, false, true},
        {0xA000, 0, true, false, true, false, false, true}, {0xA000, 1, false, false, true, false, false, false},
        {0, 1, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        world_.actor = c.actor;
        world_.run_word = c.run_word;
        spawner_.FrameStep(c.paused);
        int before = g_trafficSteps;
        spawner_.AfterActorUpdate();
        EXPECT_EQ(spawner_.IsWorldReady(), c.ready);
        EXPECT_EQ(spawner_.IsWorldRunning(), c.running);
        EXPECT_EQ(spawner_.IsDrivingView(c.map_shown), c.driving);
        EXPECT_EQ(g_trafficSteps - before, c.traffic_step ? 1 : 0);
    }
    spawner_.Unload();
    world_.actor = 0xA000;
    world_.run_word = 0;
    EXPECT_FALSE(spawner_.IsWorldReady()) << "all false while unloading";
}

// --- switching off -------------------------------------------------------------------------------

// Other features ask the services, which the composition root has pointed at the spawner.
TEST_F(SpawnerTest, TheServicesAnswerThroughTheSpawnersWorldView) {
    SetWorldView(&spawner_);
    world_.actor = 0;
    world_.run_word = 0;
    spawner_.FrameStep(false);
    EXPECT_FALSE(WorldReady());
    world_.actor = 0xA000;
    EXPECT_TRUE(WorldReady());
    EXPECT_TRUE(DrivingView(false));
    EXPECT_FALSE(DrivingView(true)) << "the driving map covers the view";
    spawner_.Unload();
    EXPECT_FALSE(WorldReady());
    SetWorldView(nullptr);
}

TEST_F(SpawnerTest, MissingSignaturesSwitchVehiclesOffForTheProcess) {
    world_.lookup_found = false;
    EXPECT_FALSE(spawner_.IsWorldReady()) << "without the lookups there is no way to the player's actor";
    EXPECT_EQ(world_.lookups, 1) << "the first question about the world runs the lookups";
    EXPECT_FALSE(spawner_.RequestVehicle(1, nullptr));
    EXPECT_FALSE(spawner_.RequestVehicle(2, nullptr));
    EXPECT_EQ(world_.lookups, 1);
    EXPECT_EQ(CountLogged("[spawn] niet alles gevonden - voertuigen staan uit"), 1);
    EXPECT_EQ(world_.hook_installs, 0);
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
}

struct HookCase {
    HookInstall result;
    int engine_code;
    const char* line;
};

TEST_F(SpawnerTest, HookFailuresAreLoggedAndARequestTriesAgain) {
    const HookCase cases[] = {
        {HookInstall::TargetsMissing, 0, "[spawn] update, render of publiceren niet gevonden - geen haken"},
        {HookInstall::EngineFailed, 3, "[spawn] MinHook start niet (3)"},
        {HookInstall::Failed, 0, "[spawn] haken zetten mislukt"},
    };
    int tries = 0;
    for (const HookCase& c : cases) {
        world_.hooks = c.result;
        world_.engine_code = c.engine_code;
        EXPECT_FALSE(spawner_.RequestVehicle(1, nullptr)) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        EXPECT_EQ(world_.hook_installs, ++tries);
    }
    world_.hooks = HookInstall::Installed;
    EXPECT_FALSE(spawner_.RequestVehicle(1, nullptr));
    EXPECT_TRUE(Logged("[spawn] haken op update, render en publiceren staan aan"));
    EXPECT_TRUE(Logged("[spawn] haak op het afbreken van de actor staat aan (0x123450)"));
    EXPECT_TRUE(Logged("[spawn] haak op de lichtronde (koplampbundels) staat aan"));
    spawner_.RequestVehicle(2, nullptr);
    EXPECT_EQ(world_.hook_installs, tries + 1) << "installed once";
    EXPECT_EQ(world_.teardown_hooks, 1);
    EXPECT_EQ(spawner_.SlotsTaken(), 2);
}

TEST_F(SpawnerTest, TheFrameStepInstallsTheHooksOnceAfterFiveSecondsOfActor) {
    world_.actor = 0;
    spawner_.FrameStep(false);
    world_.actor = 0xA000;
    world_.hooks = HookInstall::Failed;
    for (int i = 0; i <= 50; ++i) {
        world_.now += 100;
        spawner_.FrameStep(false);
    }
    EXPECT_EQ(world_.hook_installs, 0) << "5000 ms exactly is not yet more than 5000";
    world_.now += 1;
    spawner_.FrameStep(false);
    EXPECT_EQ(world_.hook_installs, 1);
    world_.now += 60000;
    spawner_.FrameStep(false);
    EXPECT_EQ(world_.hook_installs, 1) << "one try from the frame step";
}

TEST_F(SpawnerTest, AFaultingGameCallIsContainedAndRetried) {
    VORLAN_SKIP_FAULTS();
    world_.create_faults = true;
    spawner_.RequestVehicle(12, "/a.sii");
    spawner_.SetPlacement(12, 0, 0, 0, kIdentity);
    Update();
    Update(2000);
    EXPECT_EQ(world_.create_times.size(), 2u);
    EXPECT_EQ(CountLogged("[spawn] id 12: maken viel om"), 2);
    EXPECT_FALSE(SlotOf(12).truck.built);
    world_.create_faults = false;
    Update(2000);
    EXPECT_TRUE(SlotOf(12).truck.built);
}

TEST_F(SpawnerTest, TheTestIdIsRefused) {
    EXPECT_FALSE(spawner_.RequestVehicle(kSpawnTestId, nullptr));
    EXPECT_EQ(spawner_.SlotsTaken(), 0);
}

// --- wheels, driver, own files, report, headlight beams ------------------------------------------

class WheelTest : public SpawnerTest {
protected:
    WheelTest() {
        world_.wheel_tables.roll_count = 4;
        world_.wheel_tables.steer_count = 2;
        world_.wheel_tables.position_count = 4;
        const float at[4][3] = {{-1, 0.5f, -2}, {1, 0.5f, -2}, {-1, 0.5f, 3.5f}, {1, 0.5f, 3.5f}};
        std::memcpy(world_.wheel_tables.positions, at, sizeof at);
    }
    // Drives straight ahead (-z) at `speed` m/s for `steps` updates of 20 ms.
    void Drive(uint32_t id, double& z, double speed, int steps, const float* q = kIdentity) {
        for (int i = 0; i < steps; ++i) {
            z -= speed * 0.02;
            spawner_.SetPlacement(id, 0, 0, z, q);
            world_.seconds += 0.02;
            Update(20);
        }
    }
};

TEST_F(WheelTest, WheelsRollWithTheDistanceDrivenForwards) {
    double z = 0;
    GameObject v = Show(1, nullptr, 0, z);
    Drive(1, z, 10, 11);  // the first update sets the starting point, then 2 m at 10 m/s
    EXPECT_TRUE(
        Logged("[wielen] id 1 truck: 4 rolhoeken, 2 stuurhoeken, 4 wielplekken, straal 0.50 m, asafstand 5.50 m"));
    EXPECT_NEAR(world_.wheels[v].first, -4.0, 1e-3);
    EXPECT_NEAR(world_.wheels[v].second, 0.0, 1e-6) << "straight on";
}

TEST_F(WheelTest, NetworkSteeringIsFollowedAndItsSignLearntFromTheTurns) {
    double z = 0;
    GameObject v = Show(1, nullptr, 0, z);
    spawner_.SetSteering(1, 0.5f);
    Drive(1, z, 10, 50);
    EXPECT_NEAR(world_.wheels[v].second, 0.305, 1e-3);

    // The vehicle keeps turning the other way than the network's value says: after more than 20
    // disagreements the value's sign is flipped.
    float heading = 0;
    for (int i = 0; i < 60; ++i) {
        heading -= 0.01f;  // clockwise seen from above while the value says left
        const float q[4] = {std::cos(heading / 2), 0, std::sin(heading / 2), 0};
        Drive(1, z, 10, 1, q);
    }
    EXPECT_NEAR(world_.wheels[v].second, -0.305, 1e-3);
}

TEST_F(WheelTest, AVehicleWithoutWheelTablesKeepsItsWheelsStill) {
    world_.wheel_tables = WheelTables{};
    GameObject v = Show(1, nullptr);
    Update();
    EXPECT_EQ(CountLogged("[wielen] id 1 truck: geen wielstand gevonden"), 1);
    EXPECT_EQ(world_.Count(Op::WriteWheels, v), 0);
}

TEST_F(SpawnerTest, TheDriverSitsInTheCabAndIsDrawnAndUnloaded) {
    GameObject v = Show(1, nullptr);
    Update();
    char line[96];
    std::snprintf(line, sizeof line, "[chauffeur] id 1: in de cabine (model %p, vlag 1)",
                  reinterpret_cast<void*>(world_.driver_model));
    EXPECT_TRUE(Logged(line));
    EXPECT_EQ(world_.Count(Op::LoadDriver, v), 1);
    Update();
    EXPECT_EQ(world_.Count(Op::LoadDriver), 1) << "loaded once";
    EXPECT_GE(world_.Count(Op::UpdateDriver), 2);
    EXPECT_GE(world_.Count(Op::DrawDriver), 1);
    world_.ClearOps();
    spawner_.AfterRender(0xC0, 0x400);  // a view without drivers
    EXPECT_EQ(world_.Count(Op::DrawDriver), 0);
    spawner_.BeforeActorTeardown(world_.actor);
    EXPECT_EQ(world_.Count(Op::UnloadDriver), 1);

    world_.driver_model = 0;
    Show(2, nullptr);
    Update();
    EXPECT_TRUE(Logged("[chauffeur] id 2: laden mislukt"));
}

TEST_F(SpawnerTest, OwnTruckAndTrailerAreExportedOnceTheyHaveSettled) {
    world_.own_trailer_data = 0x7A00;
    world_.own_truck_data = 0x7B00;
    world_.export_fails = true;
    uint64_t start = world_.now;
    for (int i = 0; i < 40; ++i) Update(100);  // 4 s
    ASSERT_EQ(world_.Count(Op::Export), 1);
    EXPECT_EQ(world_.ops[0].text, "/home/vorlan_trailer.sii");
    EXPECT_TRUE(Logged("[spawn] eigen trailer schrijven mislukt (stap"));
    EXPECT_TRUE(Logged("- over 30 s opnieuw"));
    for (int i = 0; i < 20; ++i) Update(100);  // 6 s: the truck has settled for 5 s
    EXPECT_EQ(world_.Count(Op::Export), 2);
    EXPECT_EQ(world_.ops.back().text, "/home/vorlan_truck.sii");
    EXPECT_FALSE(spawner_.own_trailer_file_written);

    world_.export_fails = false;
    world_.ClearOps();
    while (world_.Count(Op::Export) == 0) Update(100);
    EXPECT_GE(world_.now - start, 30000u + 3000u);
    char line[128];
    std::snprintf(line, sizeof line, "[spawn] eigen trailer geschreven (/home/vorlan_trailer.sii) voor trailer_u %p",
                  reinterpret_cast<void*>(world_.own_trailer_data));
    EXPECT_TRUE(Logged(line));
    EXPECT_TRUE(spawner_.own_trailer_file_written);
    for (int i = 0; i < 700; ++i) Update(100);
    EXPECT_EQ(world_.Count(Op::Export), 2) << "each written once";
    EXPECT_TRUE(spawner_.own_truck_file_written);
}

TEST_F(SpawnerTest, TheReportComesEverySecondThenEveryFifteenWithPositions) {
    Show(1, nullptr, 1000.0, -2000.0);
    EXPECT_TRUE(Logged("[spawn] verslag 1: 1 voertuig(en), update "));
    EXPECT_TRUE(
        Logged("[spawn]   id 1: sector (2,-4) binnen (-24.00, 50.00, 48.00) = wereld (1000.0, 50.0, -2000.0), "
               "bron-soort 2"));
    for (int i = 0; i < 9 * 10; ++i) Update(100);
    EXPECT_TRUE(Logged("[spawn] verslag 10:"));
    EXPECT_FALSE(Logged("[spawn] verslag 11:"));
    for (int i = 0; i < 140; ++i) Update(100);
    EXPECT_FALSE(Logged("[spawn] verslag 11:"));
    for (int i = 0; i < 20; ++i) Update(100);
    EXPECT_TRUE(Logged("[spawn] verslag 11:"));
    EXPECT_EQ(CountLogged("[spawn]   id 1: sector"), 2) << "reports 1 and 8";
}

TEST_F(SpawnerTest, HeadlightBeamsAreDrawnInTheLightRoundUntilOneFaults) {
    GameObject v = Show(1, nullptr);
    world_.ClearOps();
    spawner_.AfterLightRound(0x11);
    EXPECT_EQ(world_.Count(Op::DrawProjector, v), 4);
    EXPECT_TRUE(Logged("[spawn] id 1: projectoren: [0] masker 0x4000 tex 0x1 [1] masker 0x8000 tex 0x2"));
    world_.light_round_flags = 0x400;  // a view without beams
    spawner_.AfterLightRound(0x11);
    EXPECT_EQ(world_.Count(Op::DrawProjector, v), 4);
    world_.light_round_flags = 0;
    world_.projector_faults = true;
    spawner_.AfterLightRound(0x11);
    spawner_.AfterLightRound(0x11);
    EXPECT_EQ(world_.Count(Op::DrawProjector, v), 5) << "off for this vehicle after the fault";
    EXPECT_EQ(world_.faults.back(), "koplamp-projector");
}

// --- the spawn test ------------------------------------------------------------------------------

TEST_F(SpawnerTest, TheTestVehicleIsBuiltAheadAndStepsThroughTheSevenLightSets) {
    world_.own_placement = ToSectorPlacement(100, 10, 100, kIdentity);
    spawner_.RequestTest(TestRequest::Vehicle);
    EXPECT_TRUE(Logged("[spawn] F9: verzoek klaargezet voor de volgende update"));
    Update(0);
    EXPECT_TRUE(Logged("[spawn] proef: bouwen naar sector (0,0) (100.0, 10.3, 75.0)"));
    Update(0);
    SpawnSlot test = SlotOf(kSpawnTestId);
    ASSERT_TRUE(test.truck.built);
    EXPECT_FLOAT_EQ(test.rpm, 700.0f);

    world_.now = 0;  // blink phase on
    const char* names[] = {"stads- en dimlicht",
                           "links knipperen",
                           "rechts knipperen",
                           "alarmlichten",
                           "remlicht + achteruit",
                           "grootlicht + zwaailicht",
                           "uit",
                           "stads- en dimlicht"};
    const uint32_t masks[] = {0x4003, 0x4043, 0x4083, 0x40C3, 0x4123, 0x4E07, 0, 0x4003};
    for (size_t i = 0; i < std::size(names); ++i) {
        spawner_.RequestTest(TestRequest::Lights);
        Update(0);
        char line[96];
        std::snprintf(line, sizeof line, "[spawn] proef: lampen %s (masker 0x%X)", names[i], masks[i]);
        EXPECT_TRUE(Logged(line)) << line;
        EXPECT_EQ(world_.Last(Op::LightMask, test.truck.vehicle)->value, masks[i]) << names[i];
    }

    spawner_.RequestTest(TestRequest::Vehicle);
    Update(0);
    EXPECT_TRUE(Logged("[spawn] proef: verplaatsen naar sector"));
    EXPECT_EQ(world_.Count(Op::Create), 1);
}

}  // namespace
}  // namespace vorlan

namespace vorlan {
namespace {

struct KeyCase {
    const char* what;
    SpawnTestKeys keys;
    TestRequest expected;
};

TEST(SpawnTestKeys, TheTestKeyOnItsPressEdgeChoosesByModifiers) {
    const KeyCase cases[] = {
        {"F9", {true, false, false, false, true}, TestRequest::Vehicle},
        {"Shift+F9", {true, false, true, false, true}, TestRequest::Lights},
        {"Alt+F9", {true, false, false, true, true}, TestRequest::Horn},
        {"Shift+Alt+F9", {true, false, true, true, true}, TestRequest::AirHorn},
        {"Ctrl+F9", {true, true, false, false, true}, TestRequest::None},
        {"Ctrl+Shift+F9", {true, true, true, false, true}, TestRequest::None},
        {"another program in front", {false, false, false, false, true}, TestRequest::None},
    };
    for (const KeyCase& c : cases) {
        bool was_down = false;
        EXPECT_EQ(TestKeyRequest(c.keys, was_down), c.expected) << c.what;
        EXPECT_EQ(TestKeyRequest(c.keys, was_down), TestRequest::None) << c.what << ": held, no new press";
        SpawnTestKeys up = c.keys;
        up.test_key = false;
        EXPECT_EQ(TestKeyRequest(up, was_down), TestRequest::None);
        EXPECT_EQ(TestKeyRequest(c.keys, was_down), c.expected) << c.what << ": pressed again";
    }
}

class RideAlongTest : public SpawnerTest {
protected:
    // The player at (0, 0, z) heading -z, with a trailer 9 m behind when `trailer`.
    void PlayerAt(double z, bool trailer) {
        world_.own_placement = ToSectorPlacement(0, 0, z, kIdentity);
        world_.own_trailer = trailer;
        world_.own_trailer_data = trailer ? 0x7A00 : 0;
        world_.own_trailer_placement = ToSectorPlacement(0, 0, z + 9, kIdentity);
        Update();
    }
    double TestZ() {
        double at[3];
        ToWorld(SlotOf(kSpawnTestId).truck.placement, at);
        return at[2];
    }
};

TEST_F(RideAlongTest, TheTestVehicleFollowsTwentyMetresBehindOnThePlayersRoute) {
    world_.hooks = HookInstall::Failed;
    EXPECT_FALSE(spawner_.SetRideAlong(true));
    EXPECT_TRUE(Logged("[spawn] proef: haken niet gezet, kan niet"));
    world_.hooks = HookInstall::Installed;
    ASSERT_TRUE(spawner_.SetRideAlong(true));
    EXPECT_TRUE(Logged("[spawn] proef meerijden aan"));

    PlayerAt(0, false);
    EXPECT_TRUE(Logged("[spawn] proef: volgt jouw route, 20 m achter je"));
    EXPECT_NEAR(TestZ(), 20, 1e-3);
    EXPECT_NEAR(SlotOf(kSpawnTestId).truck.placement.y, 0.05f, 1e-5);
    for (int i = 1; i <= 100; ++i) PlayerAt(-i, false);  // 100 m ahead (-z)
    EXPECT_NEAR(TestZ(), -80, 1e-3);

    // Backing up 5 m moves the trail's end back but adds no distance: the vehicle stays put.
    for (int i = 1; i <= 5; ++i) PlayerAt(-100 + i, false);
    EXPECT_NEAR(TestZ(), -80, 1e-3);

    // The trailer the player picks up reaches the test vehicle when the vehicle reaches that spot.
    for (int i = 100; i <= 119; ++i) PlayerAt(-i, true);
    EXPECT_FALSE(SlotOf(kSpawnTestId).trailer_wanted);
    PlayerAt(-121, true);
    EXPECT_TRUE(Logged("[spawn] proef: trailer aangekoppeld, uiterlijk /home/vorlan_trailer.sii"));
    EXPECT_TRUE(SlotOf(kSpawnTestId).trailer_wanted);
    double trailer_at[3];
    ToWorld(SlotOf(kSpawnTestId).trailer.placement, trailer_at);
    EXPECT_NEAR(trailer_at[2], TestZ() + 9, 1e-3);
    for (int i = 122; i <= 150; ++i) PlayerAt(-i, false);
    EXPECT_TRUE(Logged("[spawn] proef: trailer losgekoppeld"));
    EXPECT_FALSE(SlotOf(kSpawnTestId).trailer_wanted);

    // A teleport restarts the trail 20 m behind the player.
    PlayerAt(-5000, false);
    EXPECT_NEAR(TestZ(), -4980, 1e-2);

    ASSERT_TRUE(spawner_.SetRideAlong(false));
    EXPECT_TRUE(Logged("[spawn] proef meerijden uit"));
    char line[64];
    std::snprintf(line, sizeof line, "[spawn] id %u: weg", kSpawnTestId);
    EXPECT_TRUE(Logged(line));
    Update();
    EXPECT_FALSE(SlotOf(kSpawnTestId).in_use);
}

TEST_F(SpawnerTest, TheTestHornsSoundForOneAndAHalfSeconds) {
    world_.own_placement = ToSectorPlacement(0, 0, 0, kIdentity);
    spawner_.RequestTest(TestRequest::Vehicle);
    Update();
    spawner_.RequestTest(TestRequest::Horn);
    spawner_.RequestTest(TestRequest::AirHorn);
    EXPECT_TRUE(Logged("[spawn] Alt+F9: verzoek klaargezet voor de volgende update"));
    EXPECT_TRUE(Logged("[spawn] Shift+F9: verzoek klaargezet voor de volgende update"));
    Update();
    EXPECT_TRUE(Logged("[spawn] proef: toeter 1,5 s"));
    EXPECT_TRUE(Logged("[spawn] proef: luchthoorn 1,5 s"));
    EXPECT_EQ(SlotOf(kSpawnTestId).test_horn_until, world_.now + 1500);
    EXPECT_EQ(SlotOf(kSpawnTestId).test_air_horn_until, world_.now + 1500);
}

TEST_F(SpawnerTest, TheTestVehicleTakesThePlayersTrailerAlong) {
    world_.own_placement = ToSectorPlacement(0, 0, 0, kIdentity);
    world_.own_trailer = true;
    world_.own_trailer_data = 0x7A00;
    world_.own_trailer_placement = ToSectorPlacement(0, 0, 9, kIdentity);
    spawner_.RequestTest(TestRequest::Vehicle);
    Update();
    EXPECT_TRUE(Logged("[spawn] proef: trailer gaat mee, uiterlijk /home/vorlan_trailer.sii"));
    EXPECT_EQ(world_.Last(Op::Export)->text, "/home/vorlan_trailer.sii");
    Update();
    SpawnSlot slot = SlotOf(kSpawnTestId);
    ASSERT_TRUE(slot.trailer.built);
    double at[3];
    ToWorld(world_.Last(Op::PlaceTrailer, slot.trailer.vehicle)->placement, at);
    EXPECT_NEAR(at[2], -16, 1e-3);
    EXPECT_NEAR(at[1], 0.3, 1e-5);
}

}  // namespace
}  // namespace vorlan

namespace vorlan {
namespace {

// Outside the game (this test program, or the stand-in game) the spawner's signatures are not
// there: vehicles stay off with their line and nothing is asked of the game.
TEST(SpawnerInTheGame, WithoutTheGamesSignaturesVehiclesStayOff) {
    test::TempDocuments docs;
    std::filesystem::create_directories(docs.Data());
    OpenLog(L"core");
    std::unique_ptr<GameWorld> game = NewGameWorldOfTheGame();
    Spawner spawner(*game, SpawnerSettings{});
    EXPECT_FALSE(spawner.RequestVehicle(1, nullptr));
    EXPECT_FALSE(spawner.RequestVehicle(2, nullptr));
    spawner.AfterActorUpdate();
    spawner.FrameStep(false);
    EXPECT_FALSE(spawner.IsWorldReady());
    std::string log = test::ReadFile(LogFilePath());
    size_t first = log.find("[spawn] niet alles gevonden - voertuigen staan uit");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("[spawn] niet alles gevonden", first + 1), std::string::npos) << "said once";
    EXPECT_EQ(spawner.SlotsTaken(), 0);
}

// The motion pipeline talks to the spawner through its sink: requests, placements, the trailer's
// relative pose (seven floats, rotation w first) and the pose provider arrive unchanged.
TEST_F(SpawnerTest, PipelineSinkHandsEverythingToTheSpawner) {
    SpawnerVehicleSink sink(spawner_);
    sink.RequestVehicle(7, "");
    const double at[3] = {600, 0, 600};
    sink.SetPlacement(7, at, kIdentity);
    Update();
    SpawnSlot slot = SlotOf(7);
    ASSERT_TRUE(slot.truck.built);
    double world[3];
    ToWorld(world_.Last(Op::HoldPlace, slot.truck.vehicle)->placement, world);
    EXPECT_NEAR(world[0], 600, 1e-3);

    const float behind[7] = {0, 0, 8, 1, 0, 0, 0};
    sink.SetTrailer(7, "/trailer_a.sii", true, behind);
    Update();
    slot = SlotOf(7);
    ASSERT_TRUE(slot.trailer.built);
    ToWorld(world_.Last(Op::PlaceTrailer, slot.trailer.vehicle)->placement, world);
    EXPECT_NEAR(world[0], 600, 1e-3);
    EXPECT_NEAR(world[2], 608, 1e-3);

    int asked = 0;
    sink.SetPoseProvider([&asked](uint32_t id, double position[3], float rotation[4]) {
        ++asked;
        position[0] = 2;
        position[1] = 0;
        position[2] = 0;
        for (int i = 0; i < 4; ++i) rotation[i] = kIdentity[i];
        return id == 7;
    });
    Update();
    EXPECT_GT(asked, 0);
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, slot.truck.vehicle)->placement.x, 2.0f);
    sink.SetPoseProvider({});
    sink.RemoveVehicle(7, false);
    Update();
    EXPECT_FLOAT_EQ(world_.Last(Op::HoldPlace, slot.truck.vehicle)->placement.y, -500.0f) << "a removed truck sinks";
}

}  // namespace
}  // namespace vorlan
