#include "core/remote/remote_vehicles.h"

#include "core/remote/collision.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "foundation/log.h"

namespace vorlan {

bool SpawnerVehicleSink::RequestVehicle(uint32_t id, const std::string& appearance_file) {
    return spawner_.RequestVehicle(id, appearance_file.empty() ? nullptr : appearance_file.c_str());
}

void SpawnerVehicleSink::SetPlacement(uint32_t id, const double position[3], const float orientation[4]) {
    spawner_.SetPlacement(id, position[0], position[1], position[2], orientation);
}

void SpawnerVehicleSink::SetTrailer(uint32_t id, const std::string& appearance_file, bool shown, const float pose[7]) {
    // Both keep offset x, y, z then the rotation with w first.
    static_assert(sizeof(TrailerPose) == 7 * sizeof(float), "trailer pose layouts differ");
    TrailerPose relative{};
    if (pose) std::memcpy(&relative, pose, sizeof relative);
    spawner_.SetTrailer(id, appearance_file.empty() ? nullptr : appearance_file.c_str(), shown,
                        pose ? &relative : nullptr);
}

void SpawnerVehicleSink::SetPoseProvider(RemotePoseProvider provider) {
    provider_ = std::move(provider);
    spawner_.SetPoseProvider(provider_ ? PoseProvider{&CallProvider, this} : PoseProvider{});
}

bool SpawnerVehicleSink::CallProvider(void* context, uint32_t id, double position[3], float rotation[4]) {
    return static_cast<SpawnerVehicleSink*>(context)->provider_(id, position, rotation);
}

namespace {

// The "voertuigen" row's state: the game adapter, the spawner on it and the pipeline's sink into
// the spawner. The start step makes it; the stop step unloads the spawner and clears the pointer.
// It is never freed: game threads may still be inside a detour, and the services may still hold
// the world view, until the process ends (the unloaded spawner then answers no to everything).
struct VehiclesFeature {
    explicit VehiclesFeature(const SpawnerSettings& settings)
        : game(NewGameWorldOfTheGame()),
          physics(NewPhysicsOfTheGame()),
          collisions(*physics),
          spawner(*game, settings),
          sink(spawner),
          horns(*game, spawner) {
        spawner.SetCollisions(&collisions);
    }

    std::unique_ptr<GameWorld> game;
    std::unique_ptr<PhysicsWorld> physics;
    Collisions collisions;
    Spawner spawner;
    SpawnerVehicleSink sink;
    OwnHorns horns;
};

// Read with acquire by the hook entries on game threads, the frame step and other features.
std::atomic<VehiclesFeature*> g_vehicles{nullptr};

}  // namespace

Spawner* TheSpawner() {
    VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire);
    return v ? &v->spawner : nullptr;
}

OwnHorns* TheOwnHorns() {
    VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire);
    return v ? &v->horns : nullptr;
}

VehicleSink* SpawnerSink() {
    VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire);
    return v ? &v->sink : nullptr;
}

WorldView* SpawnerWorldView() { return TheSpawner(); }

void SetSpawnerTrafficUpdate(void (*step)()) {
    if (Spawner* s = TheSpawner()) s->SetTrafficUpdate(step);
}

void StartVehicles() {
    if (g_vehicles.load(std::memory_order_acquire)) return;
    SpawnerSettings settings = ReadSpawnerSettings();
    Log("[botsen] botsen=1: trucks en trailers van anderen botsbaar (kinematisch, met veiligheidsnet)");
    if (settings.spawn_test)
        Log("[spawn] proef staat aan: F9 = truck, Shift+F9 = lampen, Alt+F9 = toeter (vasthouden %d, aanmelden "
            "verkeer %d)",
            settings.hold_place ? 1 : 0, settings.register_traffic ? 1 : 0);
    g_vehicles.store(new VehiclesFeature(settings), std::memory_order_release);
}

void SetNoCollisionZones(std::shared_ptr<const std::vector<ZoneCircle>> zones) {
    if (VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire)) v->collisions.SetZones(std::move(zones));
}

void ZoneNoticeFrameStep(bool driving_map_shown) {
    VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire);
    if (v && v->spawner.InNoCollisionZoneNotice(driving_map_shown)) DrawZoneNotice();
}

void SpawnerStop() {
    VehiclesFeature* v = g_vehicles.load(std::memory_order_acquire);
    if (!v) return;
    v->spawner.Unload();
    g_vehicles.store(nullptr, std::memory_order_release);
}

void SpawnerFrameStep(bool paused, const float* steering) {
    Spawner* s = TheSpawner();
    if (!s) return;
    SpawnTestKeys keys;
    const bool with_keys = s->Settings().spawn_test && ReadSpawnTestKeys(s->Settings().test_key, &keys);
    s->FrameStep(paused, steering, with_keys ? &keys : nullptr);
}

bool SpawnTestRideAlong() {
    Spawner* s = TheSpawner();
    return s && s->RideAlong();
}

bool SetSpawnTestRideAlong(bool on) {
    Spawner* s = TheSpawner();
    return s && s->SetRideAlong(on);
}

}  // namespace vorlan
