// What the map views would show at a centre and zoom: the core's own DrawRoadMap (tiles from its
// workers, ancestors, borders, labels, cities and icons) drawn into one picture by a small software
// renderer of ImGui's draw lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/tablet/road_map.h"

namespace vorlan {

struct PreviewView {
    double centre_x = NAN;  // NaN: the middle of the map
    double centre_z = NAN;
    double zoom = 0;  // pixels per metre; 0: the whole map in view
    int width = 1280;
    int height = 800;
};

// `rgba` gets width x height pixels. False when the tiles did not all arrive within a minute.
bool RenderPreview(std::shared_ptr<const RoadMap> map, const PreviewView& view, std::vector<uint8_t>& rgba);

}  // namespace vorlan
