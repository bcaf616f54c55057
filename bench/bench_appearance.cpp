// Other players' vehicles in the world, on the spawner's thread: the appearance check of a 512 KiB
// vehicle file with 5,000 quoted game paths looked up in a hash set, against a plain memchr scan of
// the same bytes for its quotes (the least any check must do); the volatile-line strip of such a
// file against a copy of it; and the collision upkeep of 32 trucks with trailers among 10,000
// no-collision zones, with the zone grid's 65 lookups beside a linear scan of the same zones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/remote/appearance.h"
#include "core/remote/collision.h"
#include "core/remote/spawner.h"

namespace vorlan {
namespace {

constexpr int kPaths = 5000;
constexpr int kTrucks = 32;
constexpr int kZones = 10000;

// A truck file of just under the check's limit: 5,000 accessories, each with a path and a few of
// the lines that change while driving.
const std::string& BigVehicleFile() {
    static const std::string text = [] {
        std::string t = "SiiNunit\n{\nvehicle : _nameless.1 {\n odometer: 123456\n fuel_relative: 0.5\n";
        for (int i = 0; i < kPaths; ++i) {
            t += " data_path: \"/def/vehicle/truck/scania.s_2016/accessory/part_" + std::to_string(i) + ".sii\"\n";
            t += " engine_wear: 0.01\n";
        }
        t += "}\n";
        while (t.size() < kAppearanceReadLimit - 64) t += " license_plate: \"AB 12 CD\"\n";
        return t + "}\n";
    }();
    return text;
}

std::unordered_set<std::string> GamePaths() {
    std::unordered_set<std::string> known{"/def/vehicle/truck/scania.s_2016/data.sii"};
    known.max_load_factor(0.5f);
    known.reserve(2 * kPaths);
    for (int i = 0; i < kPaths; ++i)
        known.insert("/def/vehicle/truck/scania.s_2016/accessory/part_" + std::to_string(i) + ".sii");
    return known;
}

void BM_CheckAppearance_512KiB_5000Paths(benchmark::State& state) {
    const std::string& text = BigVehicleFile();
    const std::unordered_set<std::string> known = GamePaths();
    GameFileSystem files;
    files.lookup = [&](const std::string& path) { return known.count(path) != 0; };
    bool ok = false;
    for (auto _ : state) {
        ok = CheckAppearanceText(7, "/home/vorlan_7.sii", false, text, files);
        benchmark::DoNotOptimize(ok);
    }
    if (!ok) state.SkipWithError("the file was refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckAppearance_512KiB_5000Paths)->Unit(benchmark::kMicrosecond);

void BM_Reference_MemchrQuotes_512KiB(benchmark::State& state) {
    const std::string& text = BigVehicleFile();
    for (auto _ : state) {
        size_t quotes = 0;
        for (const char* p = text.data();
             (p = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(text.data() + text.size() - p)))) !=
             nullptr;
             ++p)
            ++quotes;
        benchmark::DoNotOptimize(quotes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Reference_MemchrQuotes_512KiB)->Unit(benchmark::kMicrosecond);

void BM_StripVolatileLines_512KiB(benchmark::State& state) {
    const std::string& text = BigVehicleFile();
    for (auto _ : state) benchmark::DoNotOptimize(StripVolatileLines(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StripVolatileLines_512KiB)->Unit(benchmark::kMicrosecond);

void BM_Reference_Copy_512KiB(benchmark::State& state) {
    const std::string& text = BigVehicleFile();
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Reference_Copy_512KiB)->Unit(benchmark::kMicrosecond);

// ---- Collisions ---------------------------------------------------------------------------------

constexpr uint64_t kVtable = 0xAA00;

// The game's physics as flat answers: every vehicle usable, its box where it stands.
class BenchPhysics final : public PhysicsWorld {
public:
    bool Ready() override { return true; }
    bool PlayerBox(Box* out) override {
        *out = BoxAround(0, 0);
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
    bool WritePushOut(float v) override {
        push_out = v;
        return true;
    }
    bool CollisionMatrix(int m[8]) override {
        for (int i = 0; i < 8; ++i) m[i] = 0;
        return true;
    }
    BodyFacts Look(GameObject vehicle) override {
        BodyFacts f;
        f.actor = vehicle + 1;
        f.vtable = f.player_vtable = kVtable;
        f.flag_function_known = f.group_functions_found = true;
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
        out->object_group = kRemoteCollisionGroup;
        return true;
    }
    bool WriteGroups(GameObject, uint32_t) override { return true; }
    std::vector<ExtraBody> FindExtraBodies(GameObject, GameObject) override { return {}; }
    bool WriteExtraGroup(GameObject, uint32_t) override { return true; }
    bool PlaceBody(GameObject, const SectorPlacement&) override { return true; }
    bool SetCollidable(GameObject, bool) override { return true; }
    bool WorldBox(GameObject actor, Box* out) override {
        *out = BoxAround(static_cast<double>(actor % 1000), 0);
        return true;
    }
    static Box BoxAround(double x, double z) {
        Box b;
        b.min[0] = x - 1.3, b.max[0] = x + 1.3, b.max[1] = 4, b.min[2] = z - 3.5, b.max[2] = z + 3.5;
        return b;
    }
    float push_out = 10;
};

// 10,000 zones of 50 to 300 m scattered over 1,000 km, none around the player or a truck.
std::shared_ptr<const std::vector<ZoneCircle>> ScatteredZones() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> where(-500000, 500000), radius(50, 300);
    auto zones = std::make_shared<std::vector<ZoneCircle>>();
    while (zones->size() < kZones) {
        ZoneCircle c{where(rng), where(rng), radius(rng)};
        if (std::hypot(c.x, c.z) > 5000) zones->push_back(c);
    }
    return zones;
}

// The player at the origin and 32 trucks with trailers around him (some near, most far).
struct Convoy {
    std::vector<SpawnSlot> slots = std::vector<SpawnSlot>(kTrucks);
    std::vector<std::pair<double, double>> points;
    Convoy() {
        const float rotation[4] = {1, 0, 0, 0};
        points.push_back({0, 0});
        for (int i = 0; i < kTrucks; ++i) {
            SpawnSlot& s = slots[static_cast<size_t>(i)];
            s.in_use = true;
            s.id = static_cast<uint32_t>(i + 1);
            const double x = 20.0 + 60.0 * i, z = 10.0 * (i % 5);
            s.truck.vehicle = 0x10000 + 0x100 * static_cast<GameObject>(i);
            s.truck.built = true;
            s.truck.placement = ToSectorPlacement(x, 0, z, rotation);
            s.trailer.vehicle = s.truck.vehicle + 0x80;
            s.trailer.built = true;
            s.trailer_wanted = true;
            s.trailer.placement = ToSectorPlacement(x, 0, z + 9, rotation);
            points.push_back({x, z});
            points.push_back({x, z + 9});
        }
    }
};

void BM_CollisionUpkeep_32TrucksWithTrailers_10000Zones(benchmark::State& state) {
    BenchPhysics physics;
    Collisions rules(physics);
    rules.SetZones(ScatteredZones());
    Convoy convoy;
    const float rotation[4] = {1, 0, 0, 0};
    const SectorPlacement player = ToSectorPlacement(0, 0, 0, rotation);
    uint64_t now = 100000;
    rules.Upkeep(convoy.slots.data(), kTrucks, player, now);  // the first look and the grid
    for (auto _ : state) {
        now += 20;
        rules.Upkeep(convoy.slots.data(), kTrucks, player, now);
    }
}
BENCHMARK(BM_CollisionUpkeep_32TrucksWithTrailers_10000Zones)->Unit(benchmark::kMicrosecond);

void BM_ZoneGrid_65Points_10000Zones(benchmark::State& state) {
    ZoneGrid grid;
    grid.Rebuild(*ScatteredZones());
    const Convoy convoy;
    for (auto _ : state) {
        int inside = 0;
        for (const auto& [x, z] : convoy.points) inside += grid.Contains(x, z);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_ZoneGrid_65Points_10000Zones)->Unit(benchmark::kMicrosecond);

void BM_Reference_LinearZoneScan_65Points_10000Zones(benchmark::State& state) {
    const auto zones = ScatteredZones();
    const Convoy convoy;
    for (auto _ : state) {
        int inside = 0;
        for (const auto& [x, z] : convoy.points) {
            for (const ZoneCircle& c : *zones) {
                const double dx = x - c.x, dz = z - c.z;
                if (dx * dx + dz * dz <= c.radius * c.radius) {
                    ++inside;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_Reference_LinearZoneScan_65Points_10000Zones)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlan
