// The remote players' trucks are the spawner's vehicles: this sink hands every request of the
// motion pipeline to the spawner, converting the few shapes that differ.
#pragma once

#include "core/remote/remote.h"
#include "core/remote/remote_motion.h"
#include "core/remote/spawner.h"

namespace vorlan {

class SpawnerVehicleSink final : public VehicleSink {
public:
    explicit SpawnerVehicleSink(Spawner& spawner) : spawner_(spawner) {}

    bool IsWorldReady() override { return spawner_.IsWorldReady(); }
    bool RequestVehicle(uint32_t id, const std::string& appearance_file) override;
    void RemoveVehicle(uint32_t id, bool appearance_changed) override {
        spawner_.RemoveVehicle(id, appearance_changed);
    }
    void SetPlacement(uint32_t id, const double position[3], const float orientation[4]) override;
    void SetLights(uint32_t id, uint32_t mask) override { spawner_.SetLights(id, mask); }
    void SetHorn(uint32_t id, bool on) override { spawner_.SetHorn(id, on); }
    void SetAirHorn(uint32_t id, bool on) override { spawner_.SetAirHorn(id, on); }
    void SetEngine(uint32_t id, float rpm, float throttle) override { spawner_.SetEngine(id, rpm, throttle); }
    void SetSteering(uint32_t id, float steering) override { spawner_.SetSteering(id, steering); }
    void SetTrailer(uint32_t id, const std::string& appearance_file, bool shown, const float pose[7]) override;
    // Set once, at the pipeline's start, and removed at its stop: the spawner may call the provider
    // from game threads until then.
    void SetPoseProvider(RemotePoseProvider provider) override;

private:
    static bool CallProvider(void* context, uint32_t id, double position[3], float rotation[4]);

    Spawner& spawner_;
    RemotePoseProvider provider_;
};

// The sink of the running "voertuigen" row, for the "remote" row's start; null when none runs.
VehicleSink* SpawnerSink();

}  // namespace vorlan
