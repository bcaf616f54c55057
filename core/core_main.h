// The composition root: the one place that names every feature of the core. It owns the subsystem
// table (when each feature starts, stops and steps in the frame) and connects the features to the
// runtime's seams (the overlay's steps, the world view) before the start sequence runs.
#pragma once

#include <span>

namespace vorlan {

struct SubsystemRow;

// The core's own table (started by the start thread, stopped on unload, stepped by the overlay).
std::span<const SubsystemRow> CoreSubsystems();

// Ties the features to the runtime's seams and to each other (the overlay's steps, the world view,
// what the features bring to the tablet). Once per process; later calls do nothing. Tests that run
// features without the start sequence call it too.
void ConnectCoreFeatures();

// Start thread: connects the seams, then runs the start sequence. Loader thread on unload: the
// stop sequence.
void CoreStart();
void CoreStop();

}  // namespace vorlan
