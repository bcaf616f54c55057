// The collision rules for other players' vehicles against a fake of the game's physics, on an
// injected clock: when a vehicle may collide, the safety nets (jumps, overlap, being stuck, zones),
// the push-out limit and the zone grid.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "core/remote/collision.h"
#include "core/remote/spawner.h"
#include "core/ui/hud_layout.h"
#include "foundation/log.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

constexpr GameObject kVehicle = 0x1000;
constexpr GameObject kBody = 0x1001;
constexpr uint64_t kVtable = 0xAA00;

// A box of a truck's size around a world point.
Box BoxAt(double x, double z) {
    Box b;
    b.min[0] = x - 1.3;
    b.max[0] = x + 1.3;
    b.min[1] = 0;
    b.max[1] = 4;
    b.min[2] = z - 3.5;
    b.max[2] = z + 3.5;
    return b;
}

class FakePhysics final : public PhysicsWorld {
public:
    bool ready = true;
    uint64_t vehicle_vtable = kVtable;
    Box player_box = BoxAt(0, 0);
    std::map<GameObject, Box> boxes;
    std::map<GameObject, bool> collidable;  // the last switch per actor
    std::map<GameObject, int> switches;
    float push_out = 10;
    int push_writes = 0;
    uint32_t object_group = 0;
    uint32_t shape_groups[2] = {0, 0};
    int group_writes = 0;
    std::vector<ExtraBody> extras;

    bool Ready() override { return ready; }
    bool PlayerBox(Box* out) override {
        *out = player_box;
        return true;
    }
    bool PlayerShapes(ShapeGroups* out) override {
        *out = {};
        return true;
    }
    bool ReadPushOut(float* out) override {
        *out = push_out;
        return true;
    }
    bool WritePushOut(float value) override {
        push_out = value;
        ++push_writes;
        return true;
    }
    bool CollisionMatrix(int m[8]) override {
        for (int i = 0; i < 8; ++i) m[i] = i < 3 ? 0 : i == 3 || i < 7;
        return true;
    }
    BodyFacts Look(GameObject vehicle) override {
        BodyFacts f;
        f.actor = vehicle + 1;
        f.vtable = vehicle_vtable;
        f.player_vtable = kVtable;
        f.flag_function_known = true;
        f.group_functions_found = true;
        return f;
    }
    bool SetKinematic(GameObject) override { return true; }
    bool AddToScene(GameObject, GameObject* scene) override {
        *scene = 0x5CE;
        return true;
    }
    bool SceneOf(GameObject, GameObject* scene) override {
        *scene = 0x5CE;
        return true;
    }
    bool ReadGroups(GameObject, ShapeGroups* out) override {
        *out = {};
        out->object_group = object_group;
        out->count = 2;
        out->group[0] = shape_groups[0];
        out->group[1] = shape_groups[1];
        return true;
    }
    bool WriteGroups(GameObject, uint32_t group) override {
        ++group_writes;
        object_group = shape_groups[0] = shape_groups[1] = group;
        return true;
    }
    std::vector<ExtraBody> FindExtraBodies(GameObject, GameObject) override { return extras; }
    bool WriteExtraGroup(GameObject, uint32_t) override { return true; }
    bool PlaceBody(GameObject, const SectorPlacement&) override { return true; }
    bool SetCollidable(GameObject actor, bool on) override {
        collidable[actor] = on;
        ++switches[actor];
        return true;
    }
    bool WorldBox(GameObject actor, Box* out) override {
        auto it = boxes.find(actor);
        if (it == boxes.end()) return false;
        *out = it->second;
        return true;
    }
};

class CollisionRules : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLog(L"core");
        slot_.in_use = true;
        slot_.id = 5;
        slot_.truck.vehicle = kVehicle;
        slot_.truck.built = true;
        Place(30, 0);
    }
    void TearDown() override { CloseLog(); }
    std::string Log() { return test::ReadFile(LogFilePath()); }

    // The remote truck at world (x, z); its box goes with it.
    void Place(double x, double z) {
        const float rotation[4] = {1, 0, 0, 0};
        slot_.truck.placement = ToSectorPlacement(x, 0, z, rotation);
        physics_.boxes[kBody] = BoxAt(x, z);
    }
    // Updates of 20 ms until `ms` more have passed.
    void Run(uint64_t ms) {
        const float rotation[4] = {1, 0, 0, 0};
        const SectorPlacement player = ToSectorPlacement(0, 0, 0, rotation);
        for (uint64_t end = now_ + ms; now_ < end; now_ += 20) rules_.Upkeep(&slot_, 1, player, now_);
    }
    bool On() { return physics_.collidable[kBody]; }

    test::TempDocuments docs_;
    FakePhysics physics_;
    Collisions rules_{physics_};
    SpawnSlot slot_;
    uint64_t now_ = 100000;
};

TEST_F(CollisionRules, ANewVehicleIsMadeReadyAndCollidesTwoSecondsLater) {
    Run(20);
    EXPECT_FALSE(On());
    EXPECT_EQ(physics_.object_group, kRemoteCollisionGroup);
    const std::string log = Log();
    EXPECT_NE(log.find("[botsen] id 5 truck: PhysX-actor"), std::string::npos);
    EXPECT_NE(log.find("- bruikbaar; scene"), std::string::npos);
    EXPECT_NE(log.find("[botsen] id 5 truck: kinematisch gezet"), std::string::npos);
    EXPECT_NE(log.find("[botsen] id 5 truck: in de scene gezet (ok)"), std::string::npos);
    EXPECT_NE(log.find("[botsen] id 5 truck: botsgroep 0 -> 19 gezet"), std::string::npos);
    EXPECT_NE(log.find("[botsen] id 5 truck: geen extra lichamen gevonden (alleen het chassis)"), std::string::npos);
    EXPECT_NE(log.find("[botsen] botsmatrix hoofdscene"), std::string::npos);
    Run(1900);
    EXPECT_FALSE(On());
    Run(200);
    EXPECT_TRUE(On());
    EXPECT_NE(Log().find("[botsen] id 5 truck: botsbaar AAN (afstand 30.0 m)"), std::string::npos);
}

TEST_F(CollisionRules, AVehiclePlacedIntoThePlayerWaitsUntilTheBoxesAreApart) {
    Place(1, 1);
    Run(5000);
    EXPECT_FALSE(On()) << "switched on while the boxes overlap";
    EXPECT_NE(Log().find("wacht met AAN, de dozen overlappen"), std::string::npos);
    Place(12, 0);  // more than a jump: the 2 s start again
    Run(1000);
    EXPECT_FALSE(On());
    Run(1100);
    EXPECT_TRUE(On());
}

TEST_F(CollisionRules, AJumpSwitchesTheVehicleOffForTwoSeconds) {
    Run(2100);
    ASSERT_TRUE(On());
    Place(36, 0);  // 6 m in one update
    Run(20);
    EXPECT_FALSE(On());
    EXPECT_NE(Log().find("[botsen] id 5 truck: sprong van 6.0 m, 2 s niet botsbaar"), std::string::npos);
    Run(1900);
    EXPECT_FALSE(On());
    Run(200);
    EXPECT_TRUE(On());
    // Moving 4 m at a time is driving, not a jump.
    for (int i = 0; i < 5; ++i) {
        Place(40 + 4 * i, 0);
        Run(20);
    }
    EXPECT_TRUE(On());
}

TEST_F(CollisionRules, TwoTrucksStuckInEachOtherAreSeparatedAfterTwoAndAHalfSeconds) {
    Run(2100);
    ASSERT_TRUE(On());
    // Driven into the player in the steps a truck makes, then held in contact.
    for (double x = 27; x > 2.0; x -= 3) {
        Place(x, 0);
        Run(20);
    }
    Place(2.0, 0);
    Run(20);
    ASSERT_TRUE(On());
    EXPECT_NE(Log().find("[botsen] id 5 truck: CONTACT (dozen raken"), std::string::npos);
    Run(2400);
    EXPECT_TRUE(On());
    Run(200);
    EXPECT_FALSE(On());
    EXPECT_NE(Log().find("je zat vast (2,5 s overlap), even niet botsbaar tot jullie los staan"), std::string::npos);
    // Still overlapping: it stays off until they are apart.
    Run(3000);
    EXPECT_FALSE(On());
    Place(5, 0);
    Run(20);
    EXPECT_TRUE(On());
}

TEST_F(CollisionRules, NothingCollidesInsideAZoneWhereverThePlayerOrTheVehicleIs) {
    Run(2100);
    ASSERT_TRUE(On());
    struct Case {
        const char* what;
        ZoneCircle zone;
        bool on;
    } cases[] = {
        {"around the player", {0, 0, 10}, false},
        {"around the other truck", {30, 0, 5}, false},
        {"elsewhere", {500, 500, 50}, true},
        {"none", {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        rules_.SetZones(std::make_shared<std::vector<ZoneCircle>>(std::vector<ZoneCircle>{c.zone}));
        Run(2500);
        EXPECT_EQ(On(), c.on) << c.what;
        EXPECT_EQ(rules_.PlayerInZone(), std::string(c.what) == "around the player") << c.what;
    }
    EXPECT_NE(Log().find("[botsen] id 5 truck: botsvrije zone, niet botsbaar"), std::string::npos);
}

TEST_F(CollisionRules, ThePushOutLimitHoldsOnlyWhileAVehicleIsNear) {
    Run(20);
    EXPECT_FLOAT_EQ(physics_.push_out, 3.0f);
    EXPECT_NE(Log().find("[botsen] jouw truck: wegduwen na overlap begrensd op 3.0 m/s (was 10)"), std::string::npos);
    Run(1000);
    EXPECT_EQ(physics_.push_writes, 1) << "written once, not every update";
    Place(45, 0);
    Run(20);
    EXPECT_FLOAT_EQ(physics_.push_out, 10.0f);
    EXPECT_NE(Log().find("[botsen] jouw truck: wegduwen weer zoals het was (10)"), std::string::npos);
    Place(39, 0);
    Run(20);
    EXPECT_FLOAT_EQ(physics_.push_out, 3.0f);
    rules_.RestorePushOut();  // a world change gives it back too
    EXPECT_FLOAT_EQ(physics_.push_out, 10.0f);
}

TEST_F(CollisionRules, AVehicleOfAnotherKindOfActorIsNeverTouched) {
    physics_.vehicle_vtable = 0xBB00;
    Place(1, 1);
    Run(5000);
    EXPECT_EQ(physics_.switches[kBody], 0);
    EXPECT_EQ(physics_.group_writes, 0);
    EXPECT_NE(Log().find("NIET bruikbaar (of groepfunctie niet gevonden), botsen uit"), std::string::npos);
}

TEST_F(CollisionRules, AGroupTheGameSetBackIsSetAgainOnceASecond) {
    Run(100);
    physics_.shape_groups[1] = 6;
    Run(1000);
    EXPECT_EQ(physics_.shape_groups[1], kRemoteCollisionGroup);
    EXPECT_NE(Log().find("[botsen] id 5 truck: botsgroep stond weer op 19 (1 vorm(en) anders:"), std::string::npos);
    const int writes = physics_.group_writes;
    Run(3000);
    EXPECT_EQ(physics_.group_writes, writes);
}

TEST_F(CollisionRules, ExtraBodiesSwitchWithTheChassis) {
    physics_.extras = {{0x40, 0x2001}, {0x88, 0x2002}};
    Run(2100);
    EXPECT_TRUE(physics_.collidable[0x2001]);
    EXPECT_TRUE(physics_.collidable[0x2002]);
    // The pointer's form in the log line is the C library's own.
    const std::string log = Log();
    EXPECT_NE(log.find("extra lichaam op gpv+0x88 (PhysX "), std::string::npos);
    EXPECT_NE(log.find("2002), kinematisch gezet"), std::string::npos);
}

// ---- Seeded scenarios ----------------------------------------------------------------------------

// What a run of scenarios did to the player, measured the same way for the rules and for a vehicle
// that is simply always collidable.
struct ScenarioStats {
    int appeared_inside = 0;       // frames in which a collidable vehicle stood in the player without
                                   // having driven there (just switched on, just spawned, just jumped)
    uint64_t longest_overlap = 0;  // ms of continuous overlap while collidable
    int collidable_in_zone = 0;    // frames collidable with the player or the vehicle in a zone
};

struct Scenario {
    std::vector<std::pair<double, double>> path;  // the remote truck's position in each 20 ms frame
    std::vector<ZoneCircle> zones;
};

// Approaches that pass through or stop in the player, placements into him, teleports next to or
// into him, and drives through no-collision zones, from one seed.
std::vector<Scenario> MakeScenarios(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::vector<Scenario> out;
    for (int i = 0; i < count; ++i) {
        Scenario s;
        const double angle = uniform(0, 2 * 3.14159265358979);
        const double dx = std::cos(angle), dz = std::sin(angle);
        const int frames = 400;  // 8 s
        switch (i % 4) {
            case 0: {  // drives at the player and passes, or stops in him
                const double start = uniform(20, 60), speed = uniform(3, 25) / 50, stop_at = uniform(-1.5, 1.5);
                const bool stops = rng() % 2;
                double d = start;
                for (int f = 0; f < frames; ++f) {
                    s.path.push_back({dx * d, dz * d});
                    if (!stops || d > stop_at) d -= speed;
                }
                break;
            }
            case 1: {  // placed into the player, then drives off after a while
                const double off_x = uniform(-1.5, 1.5), off_z = uniform(-3, 3);
                const int leave = static_cast<int>(uniform(20, 300));
                double d = 0;
                for (int f = 0; f < frames; ++f) {
                    if (f > leave) d += 0.3;
                    s.path.push_back({off_x + dx * d, off_z + dz * d});
                }
                break;
            }
            case 2: {  // drives near, then jumps 6 to 20 m, some of the time into the player
                const double gap = uniform(8, 20);
                const int jump = static_cast<int>(uniform(100, 250));
                const bool into = rng() % 2;
                const double land_x = into ? uniform(-1, 1) : dx * gap + uniform(-3, 3);
                const double land_z = into ? uniform(-2, 2) : dz * gap + uniform(-3, 3);
                for (int f = 0; f < frames; ++f) {
                    if (f < jump)
                        s.path.push_back({dx * (gap + 10) + dz * 0.05 * f, dz * (gap + 10) - dx * 0.05 * f});
                    else
                        s.path.push_back({land_x, land_z});
                }
                break;
            }
            case 3: {  // a zone around the player or on the way; the truck drives through him
                const bool around_player = rng() % 2;
                s.zones.push_back(around_player ? ZoneCircle{uniform(-5, 5), uniform(-5, 5), uniform(8, 30)}
                                                : ZoneCircle{dx * 15, dz * 15, uniform(5, 12)});
                double d = uniform(25, 50);
                const double speed = uniform(3, 20) / 50;
                for (int f = 0; f < frames; ++f) {
                    s.path.push_back({dx * d, dz * d});
                    d -= speed;
                }
                break;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

bool InAnyZone(const std::vector<ZoneCircle>& zones, double x, double z) {
    for (const ZoneCircle& c : zones)
        if ((x - c.x) * (x - c.x) + (z - c.z) * (z - c.z) <= c.radius * c.radius) return true;
    return false;
}

// One scenario on fresh rules and a fresh fake; `always_on` measures the vehicle without rules.
void RunScenario(const Scenario& s, bool always_on, ScenarioStats& stats) {
    FakePhysics physics;
    Collisions rules(physics);
    rules.SetZones(std::make_shared<std::vector<ZoneCircle>>(s.zones));
    SpawnSlot slot;
    slot.in_use = true;
    slot.id = 5;
    slot.truck.vehicle = kVehicle;
    slot.truck.built = true;
    const float rotation[4] = {1, 0, 0, 0};
    const SectorPlacement player = ToSectorPlacement(0, 0, 0, rotation);
    const bool player_in_zone = InAnyZone(s.zones, 0, 0);
    bool was_on = false;
    uint64_t overlap_since = 0;
    bool overlapping_on = false;
    uint64_t now = 100000;
    for (size_t f = 0; f < s.path.size(); ++f, now += 20) {
        const auto [x, z] = s.path[f];
        const bool jumped = f > 0 && std::hypot(x - s.path[f - 1].first, z - s.path[f - 1].second) > 5;
        slot.truck.placement = ToSectorPlacement(x, 0, z, rotation);
        physics.boxes[kBody] = BoxAt(x, z);
        rules.Upkeep(&slot, 1, player, now);
        const bool on = always_on || physics.collidable[kBody];
        const bool overlap = BoxesOverlap(physics.boxes[kBody], physics.player_box);
        if (on && overlap && (!was_on || jumped || f == 0)) ++stats.appeared_inside;
        if (on && (player_in_zone || InAnyZone(s.zones, x, z))) ++stats.collidable_in_zone;
        if (on && overlap) {
            if (!overlapping_on) overlap_since = now;
            overlapping_on = true;
            stats.longest_overlap = std::max(stats.longest_overlap, now - overlap_since);
        } else {
            overlapping_on = false;
        }
        was_on = on;
    }
}

TEST(CollisionScenarios, NoVehicleIsEverSwitchedOnInsideThePlayerNorStuckInHimLongerThanTheLimit) {
    test::TempDocuments docs;
    OpenLog(L"core");
    const uint32_t seed = 20270104;
    const std::vector<Scenario> scenarios = MakeScenarios(seed, 240);
    ScenarioStats rules, baseline;
    for (const Scenario& s : scenarios) {
        RunScenario(s, false, rules);
        RunScenario(s, true, baseline);
    }
    CloseLog();
    std::printf(
        "%zu scenarios (seed %u): appeared inside %d (always collidable: %d), longest overlap %llu ms "
        "(%llu ms), collidable in a zone %d frames (%d)\n",
        scenarios.size(), seed, rules.appeared_inside, baseline.appeared_inside,
        static_cast<unsigned long long>(rules.longest_overlap),
        static_cast<unsigned long long>(baseline.longest_overlap), rules.collidable_in_zone,
        baseline.collidable_in_zone);
    EXPECT_EQ(rules.appeared_inside, 0);
    EXPECT_LE(rules.longest_overlap, 2500u);
    EXPECT_EQ(rules.collidable_in_zone, 0);
    // The scenarios reach every safety net: without the rules each of them would have failed.
    EXPECT_GT(baseline.appeared_inside, 20);
    EXPECT_GT(baseline.longest_overlap, 5000u);
    EXPECT_GT(baseline.collidable_in_zone, 1000);
}

TEST(ZoneGrid, PointsAreInsideExactlyTheirZones) {
    ZoneGrid grid;
    grid.Rebuild({{0, 0, 100},
                  {1000.5, -2000, 30},
                  {5e5, 5e5, 4e5},  // wider than the grid's cells allow: asked by every point
                  {NAN, 0, 10},
                  {0, 0, -5},
                  {3000, 3000, INFINITY}});
    EXPECT_EQ(grid.ZoneCount(), 3u);
    struct Case {
        double x, z;
        bool inside;
    } cases[] = {
        {0, 0, true},           {99.9, 0, true},   {70, 70, true},       {71, 71, false}, {1000.5, -1970.1, true},
        {1000.5, -1969, false}, {250, 250, false}, {5e5, 1e5 + 1, true}, {NAN, 0, false}, {-1e12, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(grid.Contains(c.x, c.z), c.inside) << c.x << ", " << c.z;
    grid.Rebuild({});
    EXPECT_FALSE(grid.Contains(0, 0));
}

TEST(ZoneNotice, LiesInItsOwnPlaceClearOfThePanelsAndNoticesAtTheCommonSizes) {
    const struct { float w, h; } sizes[] = {{800, 600}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const auto& d : sizes) {
        const float c = std::max(1.0f, d.h / 1080.0f);
        // The texts as the overlay's font measures them at 17 and 12 px, with room for longer
        // translations.
        const ZoneNoticeBox box = ZoneNoticeLayout(d.w, d.h, 160 * c, 20 * c, 150 * c, 15 * c);
        const HudLayout l = CurrentHudLayout(d.w, d.h);
        const HudBox notice{box.left, box.top, box.width, box.height};
        EXPECT_GE(notice.x, l.zone.x) << d.w;
        EXPECT_LE(notice.Right(), l.zone.Right() + 0.5f) << d.w;
        EXPECT_GE(notice.y, l.zone.y) << d.w;
        EXPECT_LE(notice.Bottom(), l.zone.Bottom() + 0.5f) << d.w;
        for (const HudBox& other : {l.cb, l.vdo, l.notices, l.chat})
            EXPECT_FALSE(HudBoxesOverlap(notice, other)) << d.w << "x" << d.h;
    }
}

}  // namespace
}  // namespace vorlan
