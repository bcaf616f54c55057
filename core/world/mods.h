// The server's mods in the game: the rows "mods" (start and stop) and "profielcheck-melding" (the
// frame step that draws the profile warning) of the subsystem table.
#pragma once

namespace vorlan {

struct FrameContext;

// Reads mods.txt; with required archives starts the profile check (own home folder only) and the
// mount thread, which finds the mount chain, waits for the game's file system, hooks `mount` and
// mounts the archives at the game's moment.
void ModsStart();
// Stops the threads and takes the hook out of the game's way.
void ModsStop();
void ProfileWarningFrameStep(FrameContext& frame);

}  // namespace vorlan
