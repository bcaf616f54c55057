#include "core/remote/remote_vehicles.h"

#include <cstring>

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

void StartVehicles() {
    SpawnerStart();
    if (Spawner* spawner = TheSpawner()) {
        // Lives as long as the process, like the spawner: game threads may still ask for poses.
        static SpawnerVehicleSink* sink = new SpawnerVehicleSink(*spawner);
        SetRemoteVehicleSink(sink);
    }
}

}  // namespace vorlan
