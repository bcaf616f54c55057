// The address of one road-map tile on the web port: "/tegels/<level>/<column>/<row>.png". Read
// from outside input, so every part is checked before anything is rendered.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlan::devserver {

enum class TilePathResult {
    Ok,
    Malformed,   // not the form above (letters, signs in the wrong place, empty parts): 400
    OutOfRange,  // well-formed, but no map can have such a tile: 404
};

struct TilePath {
    int level = 0;
    int32_t column = 0;
    int32_t row = 0;
};

// `path` is the whole request path. A tile is in range when its level is one the renderer knows
// and it lies within the coordinates a map file may hold.
TilePathResult ParseTilePath(std::string_view path, TilePath& out);

}  // namespace vorlan::devserver
