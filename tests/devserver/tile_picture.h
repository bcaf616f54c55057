// What the dev server should send for a tile: the core's renderer's picture of it, as PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/tablet/road_map.h"
#include "tools/standin/png_writer.h"

namespace vorlan::devserver::test {

inline std::string RenderedTilePng(const std::string& map_bytes, int level, int32_t column, int32_t row) {
    auto map = ParseRoadMap(std::span(reinterpret_cast<const uint8_t*>(map_bytes.data()), map_bytes.size()));
    if (!map) return {};
    TileCoverage coverage;
    std::vector<uint8_t> rgba(kTileBytes), rgb;
    RenderTile(*map, level, column, row, coverage, rgba.data());
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return standin::EncodePng(rgb.data(), kTilePixels, kTilePixels);
}

}  // namespace vorlan::devserver::test
