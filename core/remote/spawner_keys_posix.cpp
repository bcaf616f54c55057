// Native builds have no game window and no keyboard capture: the hot keys never fire.
#include "core/remote/spawner.h"

namespace vorlan {

bool ReadSpawnTestKeys(int, SpawnTestKeys*) { return false; }

}  // namespace vorlan
