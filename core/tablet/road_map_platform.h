// The road map's two operating-system pieces: tile and atlas textures on the overlay's device, and
// the workers' lower priority. Windows in road_map_win32.cpp; elsewhere textures are plain pixel
// buffers in memory (the operators' tool draws them itself) and the priority stays.
#pragma once

#include <cstdint>
#include <vector>

#include "core/tablet/road_map_view.h"

namespace vorlan {

RoadMapTextureOps CoreRoadMapTextures();
void LowerRoadMapWorkerPriority();

// Off Windows a texture is one of these (its address is the ImTextureID).
struct RoadMapCpuTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace vorlan
