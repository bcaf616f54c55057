// Shared AI traffic: what the rest of the core may use of it. The composition root runs the
// "verkeer" row (start, stop, frame step), hands `VerkeerUpdate` to the vehicle spawner's update
// and registers the tablet's test switch; the server rules ask whether shared traffic is active.
#pragma once

namespace vorlan {

struct FrameContext;

// ---- "verkeer" ----------------------------------------------------------------------------------
// Start: reads the settings, maps the traffic block, makes the feature's state.
void VerkeerStart();
// Stop: every entry (the update and the AI-update detour) does nothing more; copies stay.
void VerkeerStop();
// Frame: the player's position from the own-state copy, and whether the world is still there.
void VerkeerFrame(FrameContext& frame);
// Game thread, after each actor update while the world runs (the spawner calls it).
void VerkeerUpdate();

// ---- For the server rules -----------------------------------------------------------------------
// Shared traffic is on from the server and the plug-in wrote the roles less than 15 s ago (the
// player then sees the boss's cars, and its own AI traffic goes to zero).
bool SharedTrafficActive();

// ---- Test mode (tablet) -------------------------------------------------------------------------
bool TrafficTestMode();
void SetTrafficTestMode(bool on);

}  // namespace vorlan
