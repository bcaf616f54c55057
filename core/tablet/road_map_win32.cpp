// Road-map textures on the overlay's device, and the workers below normal priority so
// that rendering tiles never takes time from the game's own threads.
#include <windows.h>

#include "core/runtime/overlay.h"
#include "core/tablet/road_map_platform.h"

namespace vorlan {

RoadMapTextureOps CoreRoadMapTextures() { return {CreateOverlayTexture, ReleaseOverlayTexture}; }
void LowerRoadMapWorkerPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace vorlan
