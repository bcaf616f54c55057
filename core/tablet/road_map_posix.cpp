// Off Windows: textures are pixel buffers in memory, for the operators' tool and the tests.
#include <cstring>

#include "core/tablet/road_map_platform.h"

namespace vorlan {

namespace {

void* CreateCpuTexture(const uint8_t* rgba, uint32_t width, uint32_t height) {
    auto* t = new RoadMapCpuTexture;
    t->width = width;
    t->height = height;
    t->rgba.assign(rgba, rgba + size_t(width) * height * 4);
    return t;
}

void ReleaseCpuTexture(void* texture) { delete static_cast<RoadMapCpuTexture*>(texture); }

}  // namespace

RoadMapTextureOps CoreRoadMapTextures() { return {CreateCpuTexture, ReleaseCpuTexture}; }
void LowerRoadMapWorkerPriority() {}

}  // namespace vorlan
