// Other players as real trucks in the world: what the rest of the core may use of this feature.
// The composition root runs the two rows ("voertuigen": the vehicle spawner; "remote": the motion
// pipeline feeding it) and hands the spawner's world view to the services; the tablet switches the
// spawn test's ride-along. Nothing else of core/remote/ is meant to be included from outside it.
#pragma once

#include <memory>
#include <vector>

namespace vorlan {

struct WorldView;

// A circle of the world plane (metres) in which other players' vehicles never collide.
struct ZoneCircle {
    double x = 0, z = 0, radius = 0;
};

// ---- "voertuigen" ------------------------------------------------------------------------------
// Start: reads the settings and makes the spawner (with the pipeline's sink into it).
void StartVehicles();
// Stop: every detour does nothing more; the vehicles stay in the world.
void SpawnerStop();
// Frame: `paused` from the own-state copy (true without one), its steering value when it has one.
void SpawnerFrameStep(bool paused, const float* steering);
// The spawner's answers about the game world, for SetWorldView; null before the start and after
// the stop (the services then answer false).
WorldView* SpawnerWorldView();
// The shared traffic's step, run by the spawner after each actor update while the world runs;
// null takes it off again. Does nothing before the start and after the stop.
void SetSpawnerTrafficUpdate(void (*step)());

// ---- "botsvrij-melding" -------------------------------------------------------------------------
// The no-collision zones of the web data: the composition root hands over each new list.
void SetNoCollisionZones(std::shared_ptr<const std::vector<ZoneCircle>> zones);
// Frame: the zone notice, on every frame in which the player drives inside a zone.
void ZoneNoticeFrameStep(bool driving_map_shown);

// ---- "remote" ----------------------------------------------------------------------------------
void RemoteStart();
void RemoteFrame();
void RemoteStop();

// ---- Spawn test (tablet) -------------------------------------------------------------------------
// The test vehicle follows the player's own route; switching on fails when the hooks cannot be set.
bool SpawnTestRideAlong();
bool SetSpawnTestRideAlong(bool on);

}  // namespace vorlan
