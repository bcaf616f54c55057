// Native builds have no game window: the tablet counts as running on the game's thread.
#include "core/tablet/jobs_game.h"

#include "platform/platform.h"

namespace vorlan {

JobsThreads GameWindowThreads() {
    JobsThreads t;
    t.window_found = true;
    t.ours = t.window = 1;
    t.title = "native";
    return t;
}

}  // namespace vorlan
