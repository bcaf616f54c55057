// The stand-in game's traffic world (traffic_world_win32.cpp, traffic_world.S): a loop road with AI
// cars for the core's shared traffic. Windows only; main.cpp drives it from its frame loop.
#pragma once

namespace vorlan::standin {

// Makes the traffic manager with `cars` AI cars on the loop (0: the road and manager only).
void StartTrafficWorld(int cars);
// One frame of traffic: every listed car's AI update through its vtable, `elapsed_ms` since the
// last; twice a second a "[standin] verkeer ..." line per listed car.
void RunTrafficFrame(double elapsed_ms);

}  // namespace vorlan::standin
